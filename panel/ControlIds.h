#pragma once

// Ids of the main dialog's controls, shared by the dialog template, its
// command table and the panel commands.

#include <cstdint>

using ControlId = std::uint16_t;

enum : ControlId {
    IDC_TOTAL_DO = 1000,
    IDC_TOTAL_DI = 1001,
    IDC_DI_VALUE = 1002,
    IDC_DI_HIGH_LATCH = 1003,
    IDC_DI_LOW_LATCH = 1004,
    IDC_DO_VALUE = 1005,
    IDC_DO_HIGH_LATCH = 1006,
    IDC_DO_LOW_LATCH = 1007,
    IDC_DO_WRITE_HEX = 1008,
    IDC_DI_HIGH_LATCH_HEX = 1009,
    IDC_DI_LOW_LATCH_HEX = 1010,
    IDC_DO_HIGH_LATCH_HEX = 1011,
    IDC_DO_LOW_LATCH_HEX = 1012,
    IDC_DI_VALUE_HEX = 1013,
    IDC_DO_VALUE_HEX = 1014,
    IDC_READ_DIO_AND_LATCH = 1015,
    IDC_CLEAR_DIO_AND_LATCH = 1016,
    IDC_WRITE_DO = 1017,
    IDC_SLOT = 1018,
};
