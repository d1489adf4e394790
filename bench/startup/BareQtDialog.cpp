// The start-up baseline: a plain Qt dialog holding the same 35 widgets as the
// panel (16 labels, 15 line edits, 3 push buttons, a combo box), run modally.

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

int main(int argc, char** argv)
{
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    (void)argc;

    QDialog dialog;
    dialog.setWindowTitle("Ostrel");
    dialog.resize(710, 320);
    for (int row = 0; row < 16; ++row)
        (new QLabel("Label text", &dialog))->setGeometry(10 + (row / 6) * 230, 10 + (row % 6) * 30, 100, 20);
    for (int row = 0; row < 15; ++row)
        (new QLineEdit(&dialog))->setGeometry(120 + (row / 6) * 230, 10 + (row % 6) * 30, 90, 24);
    for (int button = 0; button < 3; ++button)
        (new QPushButton("Button text", &dialog))->setGeometry(10 + button * 150, 240, 140, 28);
    auto* slot = new QComboBox(&dialog);
    slot->setEditable(true);
    slot->addItems({"1", "2", "3", "4", "5", "6", "7"});
    slot->setGeometry(10, 280, 90, 24);
    dialog.exec();
    return 0;
}
