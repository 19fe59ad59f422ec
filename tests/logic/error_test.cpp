/*
 * Checks how an errno value or a CaptureFailure becomes an Error with a domain, a numeric code and
 * a readable description.
 */
#include "platform/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace korvani {
namespace {

TEST(PosixError, CommonCausesAreExplainedInChineseBeforeTheSystemText) {
    struct Case {
        int number;
        const char* chinese;  // none: the system's text alone
    };
    const Case cases[] = {
        {ENOENT, "文件夹不存在"}, {EACCES, "没有权限"},       {EPERM, "没有权限"},
        {EROFS, "文件系统是只读的"}, {ENOSPC, "磁盘已满"},       {EDQUOT, "磁盘配额已用完"},
        {ENOTDIR, "路径中有一项不是文件夹"}, {EISDIR, "已有同名的文件夹"}, {EBUSY, nullptr},
    };
    for (const Case& c : cases) {
        const Error error = posixError(c.number);
        EXPECT_EQ(error.domain, ErrorDomain::Posix);
        EXPECT_EQ(error.code, c.number);
        const std::string system = std::strerror(c.number);
        // A known cause reads as the Chinese text, a full-width colon, then the system's text;
        // EBUSY has no Chinese text here and must give the system's text unchanged.
        EXPECT_EQ(error.description, c.chinese ? std::string(c.chinese) + "：" + system : system) << system;
    }
}

TEST(CaptureError, CarriesItsFailureInTheCaptureDomain) {
    const Error e = captureError(CaptureFailure::NoPicture, "无法读取显示器画面。");
    EXPECT_EQ(e.domain, ErrorDomain::Capture);
    EXPECT_EQ(e.code, long(CaptureFailure::NoPicture));
    EXPECT_EQ(e.description, "无法读取显示器画面。");
    // Domain and description are equal on both sides, so the comparison has to take the code into
    // account.
    EXPECT_NE(e, captureError(CaptureFailure::DisplaysChanged, "无法读取显示器画面。")) << "the failure tells them apart";
}

}  // namespace
}  // namespace korvani
