#pragma once
// Shared by every C++ test folder: checks of exceptions and their exact messages.

#include <gtest/gtest.h>

#include <exception>
#include <string>

/// Expects call to throw an E whose message is exactly message.
template <typename E, typename F>
void expectThrowWithMessage(F&& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "expected an exception with message: " << message;
  } catch (const E& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

/// The message of what call throws, or "none": for comparing the errors of two ways to the same call.
template <typename F>
std::string thrownMessage(F&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "none";
}
