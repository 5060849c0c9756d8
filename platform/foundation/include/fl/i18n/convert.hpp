#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace fl::i18n {

// Raised when a text is not well formed in its encoding (a lone surrogate, a truncated or overlong
// UTF-8 sequence, a code point beyond U+10FFFF). Conversions never replace or drop what they cannot
// convert.
class conversion_error : public std::range_error {
public:
    conversion_error(std::string const& what, std::size_t offset);
    // Index of the first code unit of the offending sequence in the input.
    std::size_t offset() const noexcept { return m_offset; }

private:
    std::size_t m_offset;
};

// UTF-16 to UTF-8.
std::string ustring_to_utf8(std::u16string_view text);

// UTF-8 to UTF-16.
std::u16string to_ustring(std::string_view text);

} // namespace fl::i18n
