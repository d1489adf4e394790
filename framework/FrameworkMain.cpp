// The process entry point of a program on the framework.

#include "RunApplication.h"

int main(int argc, char** argv)
{
    return RunApplication(argc, argv);
}
