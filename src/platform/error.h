#pragma once
// A numbered error: the one way any layer reports a failure that ends the run.

#include <exception>
#include <string>

namespace kvr {

class NumberedError : public std::exception {
 public:
  explicit NumberedError(int number)
      : number_(number), what_("numbered error " + std::to_string(number)) {}
  int number() const noexcept { return number_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int number_;
  std::string what_;
};

[[noreturn]] inline void Raise(int number) {
  throw NumberedError(number);
}

}  // namespace kvr
