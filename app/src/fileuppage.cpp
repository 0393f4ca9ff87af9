/*
 * Builds the check list, the "Select All" box and the count label of one selection page over a
 * SelectionPage, and keeps the widgets and the logic in step both ways. Changes made by the logic
 * reach the widgets through Sync, which keeps or rebuilds the rows and copies every tick. A tick
 * the user sets goes back through OnItemChanged, while the Select All box goes to the logic and
 * then back through Sync. The count line is read again from the logic after every change, after
 * each paint of a non-empty list and after each mouse move over the page or the list.
 */
#include "src/fileuppage.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "src/dialogsupport.h"

namespace qirano {

FileUpPage::FileUpPage(SelectionPage& logic, QWidget* parent) : QWidget(parent), logic_(logic) {
    const SelectionPageInfo& info = logic.Info();
    setObjectName(QString::fromUtf8(info.className));
    list_ = new QListWidget;
    SetControlId(list_, info.listId);
    // Sorting stays off so that row i of the widget keeps matching item i of the logic, since
    // OnItemChanged passes the row number straight to SetTicked.
    list_->setSortingEnabled(false);
    list_->setUniformItemSizes(true);
    selectAll_ = new QCheckBox(QString::fromUtf8(kSelectAllCaption));
    SetControlId(selectAll_, info.selectAllId);
    count_ = new QLabel;
    SetControlId(count_, info.countLabelId);
    count_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(selectAll_);
    bottom->addStretch(1);
    bottom->addWidget(count_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(list_, 1);
    layout->addLayout(bottom);

    connect(list_, &QListWidget::itemChanged, this, &FileUpPage::OnItemChanged);
    // The click goes to the logic first; Sync then sets every tick and the box from the logic, so
    // the widgets show the logic's state rather than the click.
    connect(selectAll_, &QCheckBox::clicked, this, [this](bool ticked) {
        logic_.SelectAll(ticked);
        Sync();
    });
    // The count follows the mouse over the page and the drawing of the items.
    setMouseTracking(true);
    list_->setMouseTracking(true);
    list_->viewport()->setMouseTracking(true);
    // One filter serves both the list's viewport (paints and moves) and the page itself (moves).
    list_->viewport()->installEventFilter(this);
    installEventFilter(this);
    Sync();
}

void FileUpPage::Sync() {
    // Together with the blocker, syncing_ keeps OnItemChanged from sending Sync's own tick changes
    // back to the logic.
    syncing_ = true;
    {
        QSignalBlocker block(list_);
        const auto& items = logic_.Items();
        const int have = list_->count();
        const int want = static_cast<int>(items.size());
        // Rows already shown are kept only when they are a prefix of the logic's items, text for
        // text. For example, with 3 rows shown, 5 items wanted and the first 3 texts equal, only
        // rows 3 and 4 are added; more rows than items, or any text that differs, clears the list
        // and builds it again.
        bool same = have <= want;
        for (int i = 0; same && i < have; ++i)
            same = list_->item(i)->text() == QString::fromStdString(items[size_t(i)].text);
        if (!same) {
            list_->clear();
        }
        for (int i = list_->count(); i < want; ++i) {
            auto* item = new QListWidgetItem(QString::fromStdString(items[size_t(i)].text));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            item->setData(Qt::UserRole, items[size_t(i)].data);
            list_->addItem(item);
        }
        // A tick is set only where it differs, so unchanged rows are left alone.
        for (int i = 0; i < want; ++i) {
            const Qt::CheckState s = items[size_t(i)].ticked ? Qt::Checked : Qt::Unchecked;
            if (list_->item(i)->checkState() != s) list_->item(i)->setCheckState(s);
        }
    }
    {
        QSignalBlocker block(selectAll_);
        selectAll_->setChecked(logic_.SelectAllBox());
    }
    syncing_ = false;
    // Called after syncing_ is cleared, and whatever the list held before.
    ShowCount();
}

void FileUpPage::ShowCount() {
    count_->setText(QString::fromStdString(logic_.CountLine()));
}

void FileUpPage::OnItemChanged(QListWidgetItem* item) {
    // Ticks that Sync itself sets are ignored; only the user's changes reach the logic.
    if (syncing_) return;
    logic_.SetTicked(list_->row(item), item->checkState() == Qt::Checked);
    ShowCount();
}

bool FileUpPage::eventFilter(QObject* watched, QEvent* e) {
    // Only paints of a non-empty list count as items drawn. The event is always passed on, so the
    // filter never swallows anything.
    if (watched == list_->viewport() && e->type() == QEvent::Paint && list_->count() > 0) {
        logic_.ItemDrawn();
        ShowCount();
    } else if (e->type() == QEvent::MouseMove || e->type() == QEvent::HoverMove) {
        logic_.HitTest();
        ShowCount();
    }
    return QWidget::eventFilter(watched, e);
}

}  // namespace qirano
