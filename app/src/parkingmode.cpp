/*
 * Builds the modal parking-mode dialog on top of ParkingConfig, which holds the settings in its
 * controls struct. Prepare opens the logic under a wait cursor and, only when Open returns 0,
 * copies the controls into the widgets with Fill. Changes come back by two paths. The voltage
 * boxes and vehicle radios call into the logic at once and refill. Every other widget is read back
 * by Take only when Save runs. Save first commits half-typed voltage text, then takes the widgets,
 * saves, and refills so the dialog shows what the logic kept.
 */
#include "src/parkingmode.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/dialogsupport.h"

namespace qirano {

namespace {

// Dialog size at 96 dpi; PlaceForDpi is given it with dpi_ when the dialog is prepared.
constexpr QSize kSize96{560, 560};

// One voltage row: the control ids of its text box and of its arrow pair, and the caption that
// shows the allowed range.
struct VoltSpec {
    int boxId, updownId;
    const char* caption;
};
// The index is shared everywhere: the same b goes to StepVolt, TypeVolt, BoxEnabled and
// controls.volts. By their captions, entries 0 and 1 are the 12V-range pair and entries 2 and 3
// the 24V-range pair.
constexpr VoltSpec kVoltSpecs[4] = {
    {1240, 1458, "- 녹화종료 전압 (11.0V ~ 12.0V)"},
    {1242, 1460, "- 주차모드 진입 전압 (12.5V ~ 12.9V)"},
    {1241, 1459, "- 녹화종료 전압 (22.0V ~ 24.0V)"},
    {1243, 1461, "- 주차모드 진입 전압 (25.0V ~ 25.8V)"},
};

// The radio is parentless until a layout places it; joining the group makes the pair mutually
// exclusive.
QRadioButton* Radio(const char* text, QButtonGroup* group) {
    auto* r = new QRadioButton(QString::fromUtf8(text));
    group->addButton(r);
    return r;
}

// The trailing stretch keeps the two radios packed to the left of the box.
QGroupBox* RadioBox(const char* caption, std::array<QRadioButton*, 2> radios) {
    auto* box = new QGroupBox(QString::fromUtf8(caption));
    auto* row = new QHBoxLayout(box);
    for (auto* r : radios)
        row->addWidget(r);
    row->addStretch(1);
    return box;
}

// Ten sensitivity steps, 1 to 10; a page step of 1 makes a click on the groove move a single step,
// as an arrow key does.
QSlider* StepSlider() {
    auto* s = new QSlider(Qt::Horizontal);
    s->setRange(1, 10);
    s->setPageStep(1);
    s->setTickPosition(QSlider::TicksBelow);
    return s;
}

// Auto-repeat makes a held arrow keep emitting clicked, so each repeat steps the voltage once
// more.
QToolButton* Arrow(Qt::ArrowType type) {
    auto* b = new QToolButton;
    b->setArrowType(type);
    b->setAutoRepeat(true);
    b->setFixedSize(18, 12);
    return b;
}

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

ParkingMode::ParkingMode(DeviceLink& link, MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), logic_(link, boxes) {
    setWindowTitle(QStringLiteral("주차녹화 환경설정"));
    // Any blocking call the logic makes is handed to RunWithoutFreezing.
    logic_.SetBlockingCall([](const std::function<void()>& f) { RunWithoutFreezing(f); });

    auto* autoGroup = new QButtonGroup(this);
    autoSwitch_ = {Radio("사용함", autoGroup), Radio("사용안함", autoGroup)};
    auto* qualityGroup = new QButtonGroup(this);
    quality_ = {Radio("고화질", qualityGroup), Radio("저화질", qualityGroup)};

    auto* detectBox = new QGroupBox(QStringLiteral("이벤트 감지 방법"));
    shock_ = new QCheckBox(QStringLiteral("충격감지"));
    shock_->setEnabled(false);  // shown, never changed here
    motion_ = new QCheckBox(QStringLiteral("움직임 감지"));
    auto* detectRow = new QHBoxLayout(detectBox);
    detectRow->addWidget(shock_);
    detectRow->addWidget(motion_);
    detectRow->addStretch(1);

    auto* sensBox = new QGroupBox;
    auto* sensGrid = new QGridLayout(sensBox);
    shockSlider_ = StepSlider();
    motionSlider_ = StepSlider();
    shockLabel_ = new QLabel;
    motionLabel_ = new QLabel;
    sensGrid->addWidget(new QLabel(QStringLiteral("1. 충격감도")), 0, 0);
    sensGrid->addWidget(shockSlider_, 0, 1);
    sensGrid->addWidget(shockLabel_, 0, 2);
    sensGrid->addWidget(new QLabel(QStringLiteral("2. 움직임감도")), 1, 0);
    sensGrid->addWidget(motionSlider_, 1, 1);
    sensGrid->addWidget(motionLabel_, 1, 2);
    sensGrid->addWidget(new QLabel(QStringLiteral("3. 움직임 감지 영역 설정")), 2, 0, 1, 2);
    sensGrid->addWidget(new QLabel(QStringLiteral("(감지 영역 체크)")), 3, 0);
    auto* cellGrid = new QGridLayout;
    cellGrid->setSpacing(10);
    // Sixteen motion-area boxes in a 4x4 grid, row-major: k = 6 lands at row 6/4 = 1, column 6%4 =
    // 2. cells_[k] pairs with controls.cells[k] in Fill and Take.
    for (int k = 0; k < 16; ++k) {
        cells_[k] = new QCheckBox;
        SetControlId(cells_[k], 1482 + k);
        cellGrid->addWidget(cells_[k], k / 4, k % 4);
    }
    auto* cellFrame = new QGroupBox;
    cellFrame->setLayout(cellGrid);
    // Fixing the frame at its size hint keeps the checkbox grid compact instead of stretching with
    // the column.
    cellFrame->setFixedSize(cellFrame->sizeHint());
    sensGrid->addWidget(cellFrame, 3, 1, Qt::AlignLeft);

    auto* voltBox = new QGroupBox;
    auto* voltGrid = new QGridLayout(voltBox);
    auto* vehicleGroup = new QButtonGroup(this);
    vehicle_ = {Radio("차량 전압 12V", vehicleGroup), Radio("차량 전압 24V", vehicleGroup)};
    for (int b = 0; b < 4; ++b) {
        volts_[b] = new QLineEdit;
        volts_[b]->setFixedWidth(64);
        SetControlId(volts_[b], kVoltSpecs[b].boxId);
        updown_[b] = {Arrow(Qt::UpArrow), Arrow(Qt::DownArrow)};
        auto* updown = new QWidget;
        SetControlId(updown, kVoltSpecs[b].updownId);
        auto* arrows = new QVBoxLayout(updown);
        arrows->setContentsMargins(0, 0, 0, 0);
        arrows->setSpacing(0);
        arrows->addWidget(updown_[b][0]);
        arrows->addWidget(updown_[b][1]);
        voltCaptions_[b] = new QLabel(QString::fromUtf8(kVoltSpecs[b].caption));
        // Rows leave room for the vehicle radios: the 12V radio is in row 0 with boxes 0 and 1 in
        // rows 1 and 2. The 24V radio is in row 3 with boxes 2 and 3 in rows 4 and 5. For example,
        // b = 3 gives 4 + 3%2 = 5.
        const int row = (b < 2 ? 1 : 4) + b % 2;
        voltGrid->addWidget(voltCaptions_[b], row, 0);
        voltGrid->addWidget(volts_[b], row, 1);
        voltGrid->addWidget(updown, row, 2);
        // The click changes the logic's value only, then FillVolt rewrites the box from the logic.
        // The box therefore shows whatever the logic stored, not the click itself.
        connect(updown_[b][0], &QToolButton::clicked, this, [this, b] {
            logic_.StepVolt(b, +1);
            FillVolt(b);
        });
        connect(updown_[b][1], &QToolButton::clicked, this, [this, b] {
            logic_.StepVolt(b, -1);
            FillVolt(b);
        });
        // Typed text reaches the logic only when editing finishes (Enter or focus loss). The box
        // is then overwritten with the logic's own text for that row.
        connect(volts_[b], &QLineEdit::editingFinished, this, [this, b] {
            logic_.TypeVolt(b, volts_[b]->text().toStdString());
            FillVolt(b);
        });
    }
    voltGrid->addWidget(vehicle_[0], 0, 0, 1, 3);
    voltGrid->addWidget(vehicle_[1], 3, 0, 1, 3);
    // Column 3 takes the spare width so the caption, box and arrow columns stay at their natural
    // size.
    voltGrid->setColumnStretch(3, 1);

    auto* save = new QPushButton(QStringLiteral("저장"));
    SetControlId(save, 1417);
    auto* reset = new QPushButton(QStringLiteral("설정값 초기화"));
    SetControlId(reset, 1094);
    auto* close = new QPushButton(QStringLiteral("닫기"));
    SetControlId(close, 2);
    // With no auto-default button, pressing Enter in a voltage box clicks none of these buttons.
    for (auto* b : {save, reset, close})
        b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(reset);
    buttons->addWidget(save);
    buttons->addWidget(close);

    auto* top = new QHBoxLayout;
    top->addWidget(RadioBox("주차모드 자동전환", autoSwitch_));
    top->addWidget(RadioBox("주차모드 녹화 화질", quality_));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(detectBox);
    layout->addWidget(sensBox);
    layout->addWidget(voltBox);
    layout->addLayout(buttons);

    // Each label follows its slider only when the value settles: on release after a drag, or on a
    // change made with the handle not held (keys, groove clicks). During a drag isSliderDown is
    // true, so the per-step valueChanged calls are ignored.
    for (auto pair :
         {std::pair{shockSlider_, shockLabel_}, std::pair{motionSlider_, motionLabel_}}) {
        QSlider* slider = pair.first;
        QLabel* label = pair.second;
        auto released = [slider, label] {
            label->setText(Text(ParkingStepLabel(slider->value())));
        };
        connect(slider, &QSlider::sliderReleased, this, released);
        connect(slider, &QSlider::valueChanged, this, [slider, released] {
            if (!slider->isSliderDown()) released();
        });
    }
    for (int i = 0; i < 2; ++i)
        connect(vehicle_[i], &QRadioButton::clicked, this, [this, i] {
            // Index 0 is the 12V radio and 1 the 24V radio; after the logic takes the choice,
            // every widget is refilled from its state, including the voltage rows.
            logic_.ChooseVehicle(i ? 24 : 12);
            Fill();
        });
    connect(save, &QPushButton::clicked, this, &ParkingMode::Save);
    connect(reset, &QPushButton::clicked, this, &ParkingMode::Reset);
    // Closing rejects without saving anything.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

bool ParkingMode::Prepare() {
    {
        WaitCursor wait;
        // The wait cursor's scope ends here, so it is restored whether Open fails or not.
        if (logic_.Open() != 0) return false;
    }
    Fill();
    // Placement comes after Fill so the dialog is sized with its final contents.
    PlaceForDpi(this, dpi_, kSize96);
    return true;
}

int ParkingMode::Run() {
    if (!Prepare()) return QDialog::Rejected;
    return exec();
}

// Text and enabled state both come from the logic. The caption and both arrows follow the box, so
// a disabled row greys out as a whole.
void ParkingMode::FillVolt(int box) {
    const VoltBoxState& s = logic_.controls.volts[box];
    volts_[box]->setText(Text(s.text));
    const bool enabled = logic_.BoxEnabled(box);
    volts_[box]->setEnabled(enabled);
    voltCaptions_[box]->setEnabled(enabled);
    for (auto* arrow : updown_[box])
        arrow->setEnabled(enabled);
}

// Writes the logic's values into the widgets with each widget's signals blocked, so filling never
// sets off a handler that would call the logic again.
void ParkingMode::Fill() {
    const ParkingControls& c = logic_.controls;
    auto set = [](QAbstractButton* b, bool on) {
        QSignalBlocker block(b);
        b->setChecked(on);
    };
    set(autoSwitch_[c.autoSwitch ? 1 : 0], true);
    set(quality_[c.quality ? 1 : 0], true);
    set(shock_, c.shock);
    set(motion_, c.motion);
    for (int k = 0; k < 16; ++k)
        set(cells_[k], c.cells[k]);
    {
        // Slider signals are blocked, so the label handlers stay quiet; the labels are set
        // directly below from the same step values.
        QSignalBlocker b1(shockSlider_), b2(motionSlider_);
        shockSlider_->setValue(c.shockStep);
        motionSlider_->setValue(c.motionStep);
    }
    shockLabel_->setText(Text(ParkingStepLabel(c.shockStep)));
    motionLabel_->setText(Text(ParkingStepLabel(c.motionStep)));
    set(vehicle_[c.vehicle == 24 ? 1 : 0], true);
    for (int b = 0; b < 4; ++b)
        FillVolt(b);
}

// The reverse of Fill for every control except the voltage boxes, which the logic already holds
// through StepVolt and TypeVolt. A pair with neither radio checked reads as 0, or as 12 for the
// vehicle.
void ParkingMode::Take() {
    ParkingControls& c = logic_.controls;
    c.autoSwitch = autoSwitch_[1]->isChecked() ? 1 : 0;
    c.quality = quality_[1]->isChecked() ? 1 : 0;
    c.shock = shock_->isChecked();
    c.motion = motion_->isChecked();
    for (int k = 0; k < 16; ++k)
        c.cells[k] = cells_[k]->isChecked();
    c.shockStep = shockSlider_->value();
    c.motionStep = motionSlider_->value();
    c.vehicle = vehicle_[1]->isChecked() ? 24 : 12;
}

void ParkingMode::CommitTyped() {
    // A box still being typed into is taken as if the user had left it.
    for (int b = 0; b < 4; ++b) {
        // A difference between the shown text and the logic's text means typing that never reached
        // TypeVolt.
        if (volts_[b]->text() != Text(logic_.controls.volts[b].text)) {
            logic_.TypeVolt(b, volts_[b]->text().toStdString());
            FillVolt(b);
        }
    }
}

void ParkingMode::Save() {
    // Commit first, so the typed voltages are in the logic before Take and the save.
    CommitTyped();
    Take();
    {
        WaitCursor wait;
        logic_.Save();
    }
    // The refill shows what the logic holds after saving.
    Fill();
}

// No Take here, so unsaved edits are dropped and replaced by whatever the logic's Reset leaves.
void ParkingMode::Reset() {
    {
        WaitCursor wait;
        logic_.Reset();
    }
    Fill();
}

}  // namespace qirano
