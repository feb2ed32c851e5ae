#include "BE/Properties.h"

namespace BE {

bool PropertyBag::Get(XKT::ImmutableString key, SerializeableValueBase& inOutValue) const {
  std::lock_guard lock(mMutex);
  auto found = mValues.find(key);
  if (found == mValues.end()) return false;
  inOutValue.Assign(found->second);
  return true;
}

void PropertyBag::Set(XKT::ImmutableString key, const SerializeableValueBase& value) {
  std::lock_guard lock(mMutex);
  // Erased first: a stored value keeps its type tag, and the new one may
  // carry another.
  mValues.erase(key);
  mValues.emplace(key, AnyValue(value));
}

bool PropertyBag::Remove(XKT::ImmutableString key) {
  std::lock_guard lock(mMutex);
  return mValues.erase(key) != 0;
}

XKT::InterfaceRef<IPropertyInterface> GetPropertyInterface(XKTUnknown* object) {
  void* answer = nullptr;
  if (object == nullptr || object->QueryInterface(IID_IPropertyInterface, &answer) < 0 ||
      answer == nullptr)
    return {};
  return XKT::InterfaceRef<IPropertyInterface>::Adopt(static_cast<IPropertyInterface*>(answer));
}

}  // namespace BE
