#pragma once

// The panel's three commands. Each opens the port, makes its library calls
// with parameters read from the fields, shows results or errors through the
// fields, and closes the port exactly once before it returns.

class IoLibrary;
class PanelFields;

// Reads the current, high-latched and low-latched DI/DO words of the chosen
// slot and shows each in decimal and hex. All three reads always run; each
// failed read shows its own box and leaves its four fields as they were.
void OnReadDioAndLatch(PanelFields& fields, IoLibrary& library);

// Clears the slot's latches and resets the four decimal latch fields to "0".
// A failed clear shows a box and changes no field.
void OnClearDioAndLatch(PanelFields& fields, IoLibrary& library);

// Writes the hex DO text of field 1008 to the slot's outputs. Text whose
// digits do not fit in 32 bits writes nothing. Errors are shown after the
// port is closed; no field changes.
void OnWriteDo(PanelFields& fields, IoLibrary& library);
