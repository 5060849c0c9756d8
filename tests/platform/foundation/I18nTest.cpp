/*
 * Converts texts between UTF-16 and UTF-8 in both directions and checks that malformed input
 * raises conversion_error. The error's offset must be where the malformed sequence begins, counted
 * in units of the input: char16_t for UTF-16, bytes for UTF-8.
 */
#include <fl/i18n/convert.hpp>

#include <gtest/gtest.h>

#include <string>

using fl::i18n::conversion_error;
using fl::i18n::to_ustring;
using fl::i18n::ustring_to_utf8;

TEST(I18n, RoundTripsEveryEncodingLength) {
    struct Case {
        std::u16string utf16;
        std::string utf8;
    };
    // The texts cover one to four bytes for each character; the four-byte one is a surrogate pair
    // in UTF-16. The last row gives its length explicitly, because a plain literal would end at
    // the embedded null.
    Case const cases[] = {
        {u"", ""},
        {u"Lifeline", "Lifeline"},
        {u"a/b", "a/b"},
        {u"\u00e9", "\xc3\xa9"},
        {u"\u20ac", "\xe2\x82\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {std::u16string(u"x\u0000y", 3), std::string("x\0y", 3)},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(ustring_to_utf8(c.utf16), c.utf8);
        EXPECT_EQ(to_ustring(c.utf8), c.utf16);
    }
}

TEST(I18n, RefusesMalformedUtf16) {
    struct Case {
        std::u16string text;
        std::size_t offset;
    };
    // In the last row the high surrogate at 1 is reported, not the x at 2 that fails to complete
    // it.
    Case const cases[] = {
        {std::u16string(1, char16_t(0xD800)), 0},
        {u"ab" + std::u16string(1, char16_t(0xDC00)), 2},
        {u"a" + std::u16string{char16_t(0xD83D), u'x'}, 1},
    };
    for (auto const& c : cases) {
        try {
            (void)ustring_to_utf8(c.text);
            ADD_FAILURE() << "no error for a malformed text";
        } catch (conversion_error const& e) {
            EXPECT_EQ(e.offset(), c.offset);
        }
    }
}

TEST(I18n, RefusesMalformedUtf8) {
    struct Case {
        std::string text;
        std::size_t offset;
    };
    Case const cases[] = {
        {"\x80", 0},              // continuation byte without a lead
        {"ab\xc3", 2},            // truncated
        {"\xc3\x28", 0},          // bad continuation
        {"\xc0\xaf", 0},          // overlong
        {"\xe0\x80\xaf", 0},      // overlong
        {"\xed\xa0\x80", 0},      // encodes a surrogate
        {"x\xf4\x90\x80\x80", 1}, // beyond U+10FFFF
        {"\xff", 0},              // never a lead byte
    };
    for (auto const& c : cases) {
        try {
            (void)to_ustring(c.text);
            // ADD_FAILURE does not leave the function, so the remaining rows still run.
            ADD_FAILURE() << "no error for a malformed text";
        } catch (conversion_error const& e) {
            EXPECT_EQ(e.offset(), c.offset);
        }
    }
}
