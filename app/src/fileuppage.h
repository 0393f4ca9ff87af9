#pragma once
// The selection page on a tab of the download and folder dialogs: a check
// list, "Select All" and the count line. One widget class for the three page
// classes (InfinityFileUp, EventFileUp, ManualEventFileUp); the row of
// kSelectionPages it shows names it. The logic is SelectionPage.

#include <QWidget>

#include "core/selectionpage.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;

namespace qirano {

class FileUpPage : public QWidget {
    Q_OBJECT
  public:
    // The page logic belongs to the dialog's logic and outlives the widget.
    explicit FileUpPage(SelectionPage& logic, QWidget* parent = nullptr);

    SelectionPage& Logic() { return logic_; }
    QListWidget* List() const { return list_; }
    QCheckBox* SelectAllBox() const { return selectAll_; }
    QLabel* CountLabel() const { return count_; }

    // Brings the widgets in line with the logic after the dialog changed it
    // (filled, emptied, reset).
    void Sync();

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void OnItemChanged(QListWidgetItem* item);
    void ShowCount();

    SelectionPage& logic_;
    QListWidget* list_ = nullptr;
    QCheckBox* selectAll_ = nullptr;
    QLabel* count_ = nullptr;
    bool syncing_ = false;
};

}  // namespace qirano
