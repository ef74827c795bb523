#pragma once
// Shared by every C++ test folder: checks of exceptions and their exact messages.

#include <gtest/gtest.h>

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
