#include "platform/error.h"

#include <cstring>

namespace korvani {

Error posixError(int number) {
    return Error{kPosixErrorDomain, number, std::strerror(number)};
}

}  // namespace korvani
