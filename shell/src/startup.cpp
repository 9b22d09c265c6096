#include "startup.h"

namespace qelv::shell {

int runProgram(int, char*[])
{
    return 0;
}

} // namespace qelv::shell
