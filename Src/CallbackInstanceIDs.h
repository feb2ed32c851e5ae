// Internal view of the callback instance ID table, for tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ML::detail {

// Sets the ID counter: the next ID issued is the one after `value` (0
// skipped). Lets tests reach the wrap-around without two billion calls.
void SetCallbackInstanceIDCounter(int32_t value);
// The number of registered IDs, dead objects' included.
size_t CallbackInstanceIDCount();

}  // namespace ML::detail
