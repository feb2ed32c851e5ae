// The back end's property interface: typed values by key on any back-end
// object (the back end itself, a sequence, a marker), reached through
// QueryInterface with IID_IPropertyInterface.
//
// A read calls PrepareRead first, then GetValue with a value of the wanted
// type preset to the caller's default; the value is taken only when GetValue
// answers true.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

#include "BE/SerializeableValue.h"
#include "XKT/ImmutableString.h"
#include "XKT/InterfaceRef.h"
#include "XKT/Unknown.h"

namespace BE {

// {814DDA28-5B41-4F12-B67A-7450BFA3191E}
inline constexpr GUID IID_IPropertyInterface = {
    0x814DDA28, 0x5B41, 0x4F12, {0xB6, 0x7A, 0x74, 0x50, 0xBF, 0xA3, 0x19, 0x1E}};

class IPropertyInterface : public XKTUnknown {
 public:
  // Makes the values current for the reads that follow (an object whose
  // values come from outside reloads them here). Returns 0; callers may
  // ignore the result.
  virtual int32_t PrepareRead() = 0;
  // When `key` has a value: assigns it to `inOutValue` and answers true
  // (throws exSerializeableTypeMismatch, leaving `inOutValue` as it was, when
  // the stored value has another type tag). Otherwise answers false and
  // leaves `inOutValue` alone.
  virtual bool GetValue(XKT::ImmutableString key, SerializeableValueBase& inOutValue) = 0;
  // Stores a copy of `value` under `key`, replacing any value of any type.
  virtual void SetValue(XKT::ImmutableString key, const SerializeableValueBase& value) = 0;
  // Forgets `key`'s value; true when it had one.
  virtual bool RemoveValue(XKT::ImmutableString key) = 0;
};

// The in-memory values of one back-end object, for the objects that
// implement IPropertyInterface by forwarding to it. Thread-safe.
class PropertyBag {
 public:
  PropertyBag() = default;
  PropertyBag(const PropertyBag&) = delete;
  PropertyBag& operator=(const PropertyBag&) = delete;

  // As IPropertyInterface::GetValue, SetValue and RemoveValue.
  bool Get(XKT::ImmutableString key, SerializeableValueBase& inOutValue) const;
  void Set(XKT::ImmutableString key, const SerializeableValueBase& value);
  bool Remove(XKT::ImmutableString key);

 private:
  // Any value, whatever its type: a copy held by its most derived type.
  class AnyValue : public SerializeableValueBase {
   public:
    explicit AnyValue(const SerializeableValueBase& value) : SerializeableValueBase(value) {}
  };

  mutable std::mutex mMutex;
  std::unordered_map<XKT::ImmutableString, AnyValue> mValues;
};

// A property interface whose values are an in-memory PropertyBag, for
// back-end objects to list among their interfaces (they supply AddRef,
// Release and QueryInterface). PrepareRead has nothing to do.
class PropertyBagInterface : public IPropertyInterface {
 public:
  int32_t PrepareRead() override { return 0; }
  bool GetValue(XKT::ImmutableString key, SerializeableValueBase& inOutValue) override {
    return mBag.Get(key, inOutValue);
  }
  void SetValue(XKT::ImmutableString key, const SerializeableValueBase& value) override {
    mBag.Set(key, value);
  }
  bool RemoveValue(XKT::ImmutableString key) override { return mBag.Remove(key); }

 private:
  PropertyBag mBag;
};

// `object`'s property interface, or null when it has none (or `object` is
// null).
XKT::InterfaceRef<IPropertyInterface> GetPropertyInterface(XKTUnknown* object);

}  // namespace BE
