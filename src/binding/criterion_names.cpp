#include "binding/criterion_names.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <stdexcept>
#include <utility>

namespace rvz_binding {

namespace {

// Length of the well-formed UTF-8 sequence that starts at text[i], or 0 when
// none does (stray continuation bytes, overlong forms, surrogates, truncation).
std::size_t utf8SequenceLength(const std::string& text, std::size_t i) {
  const auto byteAt = [&](std::size_t k) {
    return k < text.size() ? static_cast<unsigned>(static_cast<unsigned char>(text[k])) : 0u;
  };
  const unsigned lead = byteAt(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned secondLow = 0x80, secondHigh = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) secondLow = 0xA0;   // overlong
    if (lead == 0xED) secondHigh = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) secondLow = 0x90;   // overlong
    if (lead == 0xF4) secondHigh = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned b = byteAt(i + k);
    if (b < (k == 1 ? secondLow : 0x80u) || b > (k == 1 ? secondHigh : 0xBFu)) return 0;
  }
  return length;
}

// The name as a refusal message quotes it. The message reaches Python as a C
// string decoded as UTF-8, so a NUL byte would cut it short and a byte that is
// not UTF-8 would turn the refusal into a decoding error; both are written as
// \xNN instead, everything else as given.
std::string quotedName(const std::string& name) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = name[i] == '\0' ? 0 : utf8SequenceLength(name, i);
    if (length == 0) {
      const unsigned char byte = static_cast<unsigned char>(name[i++]);
      out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
    } else {
      out.append(name, i, length);
      i += length;
    }
  }
  return out;
}

}  // namespace

std::string normalizeCriterion(std::string criterion) {
  const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  const auto first = std::find_if_not(criterion.begin(), criterion.end(), isSpace);
  const auto last = std::find_if_not(criterion.rbegin(), criterion.rend(), isSpace).base();
  std::string out = first < last ? std::string(first, last) : std::string();
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

SplitCriterion classificationCriterion(std::string criterion) {
  const std::string name = normalizeCriterion(std::move(criterion));
  if (name == "gini") return SplitCriterion::Gini;
  if (name == "entropy" || name == "log_loss") return SplitCriterion::Entropy;
  throw std::invalid_argument("criterion must be 'gini', 'entropy', or 'log_loss' (got '" + quotedName(name) +
                              "')");
}

SplitCriterion regressionCriterion(std::string criterion) {
  const std::string name = normalizeCriterion(std::move(criterion));
  if (name == "squared_error" || name == "mse") return SplitCriterion::SquaredError;
  if (name == "absolute_error" || name == "mae") return SplitCriterion::AbsoluteError;
  throw std::invalid_argument("criterion must be 'squared_error' or 'absolute_error' (got '" + quotedName(name) +
                              "')");
}

}  // namespace rvz_binding
