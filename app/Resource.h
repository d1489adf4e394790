#pragma once

// Ids of the application's resources.

#include "Messages.h"

enum : ResourceId {
    IDD_IOPANEL_DIALOG = 102,
    IDR_MAINFRAME = 128,
};
