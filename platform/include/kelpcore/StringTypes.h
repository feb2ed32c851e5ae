// The two string types of every host interface.
#pragma once

#include <string>

// UTF-16 code units: every path, name and message.
using UTF16String = std::u16string;
// UTF-8 bytes.
using UTF8String = std::string;
