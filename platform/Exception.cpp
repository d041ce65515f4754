/*
 * Implements failures that carry named data and a chain of inner failures. An inner failure is an
 * exception_ptr, whose content is reached by rethrowing and catching it, so ToString walks the
 * chain with PeekException and falls back on MessageOf for foreign exceptions.
 */
#include "platform/Exception.hpp"

namespace platform {

void ExceptionData::Set(const std::string& key, DataValue value) {
  for (auto& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(key, std::move(value));
}

// The result points into entries_, so a later Set that adds a key can invalidate it.
const DataValue* ExceptionData::Find(std::string_view key) const {
  for (const auto& entry : entries_)
    if (entry.first == key) return &entry.second;
  return nullptr;
}

Exception::Exception(std::string message, std::exception_ptr inner)
    : message_(std::move(message)), inner_(std::move(inner)) {}

std::string Exception::ToString() const {
  std::string text = std::string(TypeName()) + ": " + Message();
  std::exception_ptr inner = inner_;
  while (inner) {
    const Exception* e = PeekException(inner);
    if (e) {
      text += "\n ---> " + std::string(e->TypeName()) + ": " + e->Message();
      inner = e->InnerException();
    } else {
      // A foreign exception has no InnerException to follow, so the chain ends here.
      text += "\n ---> " + MessageOf(inner);
      break;
    }
  }
  return text;
}

const Exception* PeekException(const std::exception_ptr& ptr) {
  if (!ptr) return nullptr;
  try {
    std::rethrow_exception(ptr);
  } catch (const Exception& e) {
    return &e;
  } catch (...) {
    return nullptr;
  }
}

std::string MessageOf(const std::exception_ptr& ptr) {
  if (!ptr) return {};
  try {
    std::rethrow_exception(ptr);
  } catch (const Exception& e) {
    // Must come before the std::exception handler, which would also match. Message() keeps text
    // after an embedded NUL that what() would cut off.
    return e.Message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown failure.";
  }
}

ArgumentException::ArgumentException(std::string message, std::string paramName, std::exception_ptr inner)
    : Exception(std::move(message), std::move(inner)), paramName_(std::move(paramName)) {
  // message_ stays without the suffix; the Message() override returns this text, such as "bad
  // (Parameter 'size')".
  fullMessage_ = paramName_.empty() ? message_ : message_ + " (Parameter '" + paramName_ + "')";
}

// The base adds its suffix too: "hash" gives "[NullGuard] hash is null. (Parameter 'hash')".
ArgumentNullException::ArgumentNullException(const std::string& paramName)
    : ArgumentException("[NullGuard] " + paramName + " is null.", paramName) {}

}  // namespace platform
