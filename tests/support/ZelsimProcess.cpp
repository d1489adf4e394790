/*
 * Puts ZELSIM_PATH ahead of the arguments and leaves the rest to TestProcess; RunZelsim closes
 * stdin at once, so its commands get no input.
 */
#include "ZelsimProcess.h"

namespace {

std::vector<std::string> ZelsimCommand(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{ZELSIM_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

} // namespace

ZelsimProcess::ZelsimProcess(const std::vector<std::string>& args, ZelsimOutput output)
    : TestProcess(ZelsimCommand(args), output)
{
}

ZelsimResult RunZelsim(const std::vector<std::string>& args)
{
    return ZelsimProcess(args).Finish();
}
