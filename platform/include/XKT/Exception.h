// The host's exception hierarchy: every exception the library throws for
// misuse or failed host calls derives from XKT::Exception.
#pragma once

#include <exception>
#include <string>

namespace XKT {

class Exception : public std::exception {
 public:
  Exception() = default;
  explicit Exception(std::string message) : mMessage(std::move(message)) {}
  ~Exception() override = default;
  const char* what() const noexcept override {
    return mMessage.empty() ? "XKT::Exception" : mMessage.c_str();
  }

 private:
  std::string mMessage;
};

// Thrown when a null XKT::InterfaceRef is used.
class NullInterfaceException : public Exception {
 public:
  ~NullInterfaceException() override = default;
  const char* what() const noexcept override {
    return "A NULL interface pointer has been dereferenced.";
  }
};

}  // namespace XKT
