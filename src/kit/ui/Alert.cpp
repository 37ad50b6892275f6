/*
 * Builds a Qt dialog from the alert's fields, runs it modally and returns the index of the button
 * pressed. runModal lays out an optional style icon, the message in bold, the informative text, an
 * optional text field set up earlier by setAccessoryTextField, and a row of buttons. AlertDialog
 * routes Escape and Return to buttons according to the alert's key settings. After the dialog
 * closes, the field's text is written back into the alert.
 */
#include "kit/ui/Alert.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "kit/base/SyncWait.h"

namespace kit {

namespace {

// Escape goes to the button titled "Cancel", Return to the first button;
// with no key equivalents neither key answers, unless Escape may still cancel.
class AlertDialog : public QDialog {
public:
    // Index of the first button titled "Cancel" in any case; -1 when there is none, so Escape then
    // does nothing.
    int cancelIndex = -1;
    bool keys = true;
    bool escapeCancels = false;
    std::vector<QPushButton*> buttons;
    // Stays -1 when the dialog closes without a button click, for example from the window manager.
    int result = -1;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape) {
            if ((keys || escapeCancels) && cancelIndex >= 0) buttons[size_t(cancelIndex)]->click();
            e->accept();
            return;
        }
        // With key equivalents off, Return and Enter are swallowed here so they never reach
        // QDialog's own handling.
        if (!keys && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
            e->accept();
            return;
        }
        QDialog::keyPressEvent(e);
    }
};

// Warning, and any value not listed, falls through to the warning icon.
QStyle::StandardPixmap iconFor(Alert::Style s) {
    switch (s) {
        case Alert::Style::Informational:
            return QStyle::SP_MessageBoxInformation;
        case Alert::Style::Critical:
            return QStyle::SP_MessageBoxCritical;
        case Alert::Style::Warning:
            break;
    }
    return QStyle::SP_MessageBoxWarning;
}

}  // namespace

void Alert::setAccessoryTextField(std::string initial, std::string placeholder) {
    textField_ = std::move(initial);
    placeholder_ = std::move(placeholder);
}

int Alert::runModal() {
    // This changes buttons_ itself, so a later run also shows "OK".
    if (buttons_.empty()) buttons_.push_back("OK");
    AlertDialog dlg;
    dlg.keys = !noKeyEquivalents;
    dlg.escapeCancels = cancelOnEscape;
    dlg.setWindowTitle(QString::fromStdString(messageText));
    dlg.setWindowFlag(Qt::WindowStaysOnTopHint);
    dlg.setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* outer = new QHBoxLayout(&dlg);
    if (showsIcon) {
        auto* icon = new QLabel;
        icon->setPixmap(dlg.style()->standardIcon(iconFor(style)).pixmap(48, 48));
        icon->setAlignment(Qt::AlignTop);
        outer->addWidget(icon);
    }
    auto* column = new QVBoxLayout;
    outer->addLayout(column);

    auto* title = new QLabel(QString::fromStdString(messageText));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setWordWrap(true);
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(title);
    if (!informativeText.empty()) {
        auto* text = new QLabel(QString::fromStdString(informativeText));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setMinimumWidth(260);
        column->addWidget(text);
    }
    QLineEdit* field = nullptr;
    if (textField_) {
        field = new QLineEdit(QString::fromStdString(*textField_));
        field->setPlaceholderText(QString::fromStdString(placeholder_));
        field->setMinimumWidth(260);
        column->addWidget(field);
    }

    // The first button sits rightmost, the others to its left in order.
    auto* row = new QHBoxLayout;
    row->addStretch();
    column->addLayout(row);
    for (size_t i = 0; i < buttons_.size(); ++i) {
        auto* b = new QPushButton(QString::fromStdString(buttons_[i]));
        // With auto-default off, a focused button does not take over Return; only the first
        // button, set at 340, answers it.
        b->setAutoDefault(false);
        dlg.buttons.push_back(b);
        if (dlg.cancelIndex < 0 &&
            QString::fromStdString(buttons_[i]).compare("Cancel", Qt::CaseInsensitive) == 0)
            dlg.cancelIndex = int(i);
        // i is captured by value: with buttons {"Save", "Cancel"}, clicking Cancel returns 1.
        QObject::connect(b, &QPushButton::clicked, &dlg, [&dlg, i] {
            dlg.result = int(i);
            dlg.accept();
        });
    }
    // Added in reverse: {"OK", "Cancel"} lays out as Cancel then OK, with OK rightmost.
    for (auto it = dlg.buttons.rbegin(); it != dlg.buttons.rend(); ++it) row->addWidget(*it);
    if (dlg.keys) dlg.buttons.front()->setDefault(true);
    if (field) field->setFocus();

    {
        const SynchronousWait modal;
        dlg.exec();
    }
    // Read back while dlg, which owns the field, is still alive; the text is kept whichever button
    // ended the dialog.
    if (field) textField_ = field->text().toStdString();
    return dlg.result;
}

}  // namespace kit
