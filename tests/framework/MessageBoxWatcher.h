#pragma once

// Records every message box the moment it is shown and dismisses it with its
// OK button once its own modal loop runs, so that code which shows a box
// returns in a test. A test may act while a box is up (whileShown), e.g. to
// show that the rest of the program takes no input meanwhile.

#include <QMessageBox>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class MessageBoxWatcher final : public QObject {
public:
    struct Box {
        QString caption;
        QString text;
        Qt::TextFormat textFormat;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon;
        Qt::WindowModality modality;
        bool hasOwner;
    };

    MessageBoxWatcher();
    ~MessageBoxWatcher() override;

    std::vector<Box> boxes;
    // Runs inside each box's modal loop, before the box is dismissed.
    std::function<void()> whileShown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Dismiss(QMessageBox* box);
};
