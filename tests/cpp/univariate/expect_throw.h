#pragma once

#include <string>

#include <gtest/gtest.h>

/// Expects call to throw an E whose message is exactly message.
template <typename E, typename F>
void expectThrowWithMessage(F&& call, const std::string& message) {
  try {
    call();
    FAIL() << "expected: " << message;
  } catch (const E& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}
