// A "Read DIO and Latch Value" click on the real main dialog (offscreen),
// through the linked libzelsdk on a fresh backplane, until the dialog has
// repainted with the new values. Each click first writes a new DO word, so
// every click has new values to show.

#include "CIoPanelDlg.h"
#include "ControlIds.h"
#include "FieldFormats.h"
#include "RatioReporter.h"
#include "TemporaryBackplane.h"
#include "zelsdk.h"

#include <QApplication>
#include <QObject>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

namespace {

void ClickRead(benchmark::State& state, CIoPanelDlg& dialog)
{
    dialog.SetDlgItemText(IDC_SLOT, u"1");
    dialog.SetDlgItemText(IDC_TOTAL_DO, u"16");
    dialog.SetDlgItemText(IDC_TOTAL_DI, u"16");
    auto* read = qobject_cast<QPushButton*>(dialog.GetDlgItem(IDC_READ_DIO_AND_LATCH));
    PortHandle port = uart_Open(L"");
    std::uint32_t word = 0;
    for (auto _ : state) {
        word = (word + 1) & 0xFFFF;
        zel_WriteDO(port, 1, 16, word);
        read->click();
        dialog.Window()->repaint();
    }
    uart_Close(port);
    if (dialog.GetDlgItemText(IDC_DO_VALUE_HEX) != FormatHex(word))
        state.SkipWithError("the dialog did not show the word written");
}

void BM_ReadClick_Dialog(benchmark::State& state)
{
    CIoPanelDlg dialog;
    QObject context;
    QTimer::singleShot(0, &context, [&] {
        ClickRead(state, dialog);
        dialog.EndDialog(IDOK);
    });
    dialog.DoModal();
}
BENCHMARK(BM_ReadClick_Dialog)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TemporaryBackplane backplane;
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    return RunBenchmarksWithRatios(argc, argv, {});
}
