/*
 * Checks that fillPlaceholder swaps each {reason} in a text for the given value and leaves other
 * names, unclosed braces and plain text untouched.
 */
#include "app/text_placeholders.h"

#include <gtest/gtest.h>

namespace korvani {
namespace {

TEST(FillPlaceholder, EveryPlaceholderOfThatNameTakesTheValueAsItIs) {
    struct Case {
        const char* name;
        const char* text;
        const char* value;
        const char* expected;
    };
    // Inserted text is not searched again: the value "{reason}" put into "({reason})" yields
    // "({reason})", where a repeated search would find the same placeholder without end.
    const Case cases[] = {
        {"inside a Chinese sentence", "写入失败（{reason}）。请重试。", "磁盘已满", "写入失败（磁盘已满）。请重试。"},
        {"at both ends", "{reason}: {reason}", "x", "x: x"},
        {"no placeholder", "剪贴板写入失败。", "x", "剪贴板写入失败。"},
        {"another name is left alone", "{folder} {reason}", "x", "{folder} x"},
        {"braces in the value stay", "({reason})", "{reason}", "({reason})"},
        {"an empty value", "（{reason}）", "", "（）"},
        {"an unclosed brace", "{reason", "x", "{reason"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fillPlaceholder(c.text, "reason", c.value), c.expected);
    }
}

}  // namespace
}  // namespace korvani
