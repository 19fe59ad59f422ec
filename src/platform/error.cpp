#include "platform/error.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace korvani {

namespace {

// The interface is Chinese, the C library's texts are not: the failures a user meets
// most get a Chinese explanation first, the system's own words after it for the detail.
const char* explanation(int number) {
    switch (number) {
        case ENOENT: return "文件夹不存在";
        case ENOTDIR: return "路径中有一项不是文件夹";
        case EACCES:
        case EPERM: return "没有权限";
        case EROFS: return "文件系统是只读的";
        case ENOSPC: return "磁盘已满";
        case EDQUOT: return "磁盘配额已用完";
        case EISDIR: return "已有同名的文件夹";
        case ENAMETOOLONG: return "文件名过长";
        case EFBIG: return "文件过大";
        case EIO: return "磁盘读写出错";
        default: return nullptr;
    }
}

}  // namespace

Error posixError(int number) {
    std::string description;
    if (const char* chinese = explanation(number)) description = std::string(chinese) + "：";
    description += std::strerror(number);
    return Error{ErrorDomain::Posix, number, description};
}

Error captureError(CaptureFailure why, std::string description) {
    return Error{ErrorDomain::Capture, static_cast<long>(why), std::move(description)};
}

Error programError(std::string description) {
    return Error{ErrorDomain::Program, 0, std::move(description)};
}

}  // namespace korvani
