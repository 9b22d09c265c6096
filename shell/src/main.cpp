/*
 * Starts the shell by passing the command line to runProgram and returning its exit code.
 */
#include "startup.h"

int main(int argc, char *argv[])
{
    return qelv::shell::runProgram(argc, argv);
}
