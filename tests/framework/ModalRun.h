#pragma once

// Driving a dialog's modal run from a test: act while the run is up, click
// controls as the operator would (through the window system, so that modal
// blocking applies), and get the run's result.

#include <functional>

class CDialog;
class QWidget;

// The result a run ends with when the test's actions leave it running.
inline constexpr int endedByTest = -100;

// Runs `whileUp` once the dialog is shown and its modal loop runs, then ends
// the run with endedByTest unless the actions ended it; returns DoModal's
// result.
int RunModal(CDialog& dialog, const std::function<void()>& whileUp);

// A left click in the middle of a control, delivered to its window.
void ClickControl(QWidget* control);
