/*
 * Builds the modal camera-settings dialog over SensorConfig, with a StorageBar for storage
 * estimates and a child SensorHighConfigSet for the advanced values. Widgets and logic meet in
 * logic_.controls. Fill copies controls into widgets with signals blocked, and Take copies widgets
 * back. Each handler Takes before calling the logic, so the logic sees the screen as it is.
 * Prepare opens the logic, fills, shows the clock and starts it; done closes the logic and hides
 * the advanced dialog however the run ends.
 */
#include "src/sensorconfigpopup.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolTip>
#include <QVBoxLayout>

#include "src/dialogsupport.h"
#include "src/sensorhighconfigset.h"
#include "src/storagebar.h"

namespace qirano {

namespace {

// Dialog size at 96 dpi, handed to PlaceForDpi with dpi_.
constexpr QSize kSize96{720, 470};

// Tags the radio with its control id and joins it to the exclusive group.
QRadioButton* Radio(const char* text, int id, QButtonGroup* group) {
    auto* r = new QRadioButton(QString::fromUtf8(text));
    SetControlId(r, id);
    group->addButton(r);
    return r;
}

// A page step of 1 makes a click on the groove move a single step.
QSlider* Slider(int id, int low, int high) {
    auto* s = new QSlider(Qt::Horizontal);
    s->setRange(low, high);
    s->setPageStep(1);
    s->setTickPosition(QSlider::TicksBelow);
    SetControlId(s, id);
    return s;
}

// The minimum width keeps the row from shifting as the label's text changes length.
QLabel* ValueLabel(int id) {
    auto* l = new QLabel;
    l->setMinimumWidth(48);
    SetControlId(l, id);
    return l;
}

// Runs `released` when the user lets go of the slider or moves it by key or page.
void OnRelease(QSlider* s, QObject* context, const std::function<void()>& released) {
    QObject::connect(s, &QSlider::sliderReleased, context, released);
    // During a drag, valueChanged fires on every step but is ignored here. sliderReleased then
    // fires once, so a drag gives one call instead of one per step.
    QObject::connect(s, &QSlider::valueChanged, context, [s, released] {
        if (!s->isSliderDown()) released();
    });
}

// Widgets are packed left by the trailing stretch; the caller sets or adds the returned layout.
QHBoxLayout* Row(std::initializer_list<QWidget*> widgets) {
    auto* row = new QHBoxLayout;
    for (QWidget* w : widgets)
        row->addWidget(w);
    row->addStretch(1);
    return row;
}

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

SensorConfigPopup::SensorConfigPopup(DeviceLink& link, MessageBoxes& boxes, Clock& clock,
                                     QWidget* parent, SensorConfig::LocalTime localTime)
    : QDialog(parent), logic_(link, boxes, clock, std::move(localTime)) {
    setWindowTitle(QStringLiteral("블랙박스 환경설정"));
    logic_.SetBlockingCall([](const std::function<void()>& f) { RunWithoutFreezing(f); });
    // The logic calls this to refresh the read-only clock box from ClockText.
    logic_.SetClockChanged([this] { clockBox_->setText(Text(logic_.ClockText())); });

    // 1. Quality and the storage it leaves.
    auto* qualityBox = new QGroupBox(QStringLiteral("1. 녹화 화질"));
    auto* qualityLayout = new QVBoxLayout(qualityBox);
    // Six quality steps, 0 to 5; the release handler turns the chosen step into new storage
    // estimates.
    quality_ = Slider(1420, 0, 5);
    auto* qualityRow = new QHBoxLayout;
    qualityRow->addWidget(new QLabel(QStringLiteral("최저")));
    qualityRow->addWidget(quality_, 1);
    qualityRow->addWidget(new QLabel(QStringLiteral("최고")));
    qualityLayout->addLayout(qualityRow);
    qualityLayout->addWidget(StorageCaptions());
    bar_ = new StorageBar;
    qualityLayout->addWidget(bar_);

    // 2. Mounting.
    auto* positionBox = new QGroupBox(QStringLiteral("2. 카메라 위치(영상화면 반전 기능)"));
    auto* positionGroup = new QButtonGroup(this);
    // Fill checks the second radio when controls.position is nonzero, and Take writes 1 for it.
    position_ = {Radio("유리", 1265, positionGroup), Radio("데쉬보드", 1266, positionGroup)};
    positionBox->setLayout(Row({position_[0], position_[1]}));

    // 3. Sound.
    auto* audioBox = new QGroupBox(QStringLiteral("3. 영상녹화 시 오디오 입력 및 볼륨"));
    auto* audioGroup = new QButtonGroup(this);
    audio_ = {Radio("사용함", 1098, audioGroup), Radio("사용안함", 1099, audioGroup)};
    // Only two positions, 0 and 1; it is enabled only while the first audio radio is checked.
    volume_ = Slider(1362, 0, 1);
    volume_->setFixedWidth(80);
    volumeLabel_ = ValueLabel(1518);
    auto* audioLayout = new QVBoxLayout(audioBox);
    audioLayout->addLayout(Row({audio_[0], audio_[1]}));
    audioLayout->addLayout(Row({volume_, volumeLabel_}));

    // 4. Buzzer.
    auto* buzzerBox = new QGroupBox(QStringLiteral("4. 부저음 볼륨"));
    buzzer_ = Slider(1384, 0, 10);
    buzzerLabel_ = ValueLabel(1385);
    auto* buzzerLayout = new QHBoxLayout(buzzerBox);
    buzzerLayout->addWidget(buzzer_, 1);
    buzzerLayout->addWidget(buzzerLabel_);

    // 5. Overwriting.
    auto* overwriteBox = new QGroupBox(QStringLiteral("5. 이벤트 파일 덮어쓰기 허용 여부"));
    eventOverwrite_ = new QCheckBox(QStringLiteral("이벤트영역"));
    SetControlId(eventOverwrite_, 1351);
    manualOverwrite_ = new QCheckBox(QStringLiteral("수동영역 파일 덮어쓰기"));
    SetControlId(manualOverwrite_, 1460);
    overwriteBox->setLayout(Row({eventOverwrite_, manualOverwrite_}));

    // 6. Exposure.
    auto* exposureBox = new QGroupBox(QStringLiteral("6. 자동노출 사용여부 선택"));
    auto* exposureGroup = new QButtonGroup(this);
    exposure_ = {Radio("사용함", 1142, exposureGroup), Radio("사용안함", 1143, exposureGroup)};
    exposureBox->setLayout(Row({exposure_[0], exposure_[1]}));

    // 7. High-temperature protection.
    auto* highTempBox = new QGroupBox(QStringLiteral("7. 고온보호기능"));
    auto* highTempGroup = new QButtonGroup(this);
    highTemp_ = {Radio("설정(권장)", 1145, highTempGroup), Radio("해제", 1146, highTempGroup)};
    highTempBox->setLayout(Row({highTemp_[0], highTemp_[1]}));

    // G-sensor sensitivity.
    auto* sensorBox = new QGroupBox(QStringLiteral("가속도 센서 감도 설정"));
    auto* sensorGroup = new QButtonGroup(this);
    // The order here is the index passed to ChooseSensitivity and stored in controls.sensitivity.
    sensitivity_ = {Radio("둔감", 1093, sensorGroup), Radio("보통", 1095, sensorGroup),
                    Radio("민감", 1096, sensorGroup), Radio("사용자지정", 1097, sensorGroup)};
    // The step slider, its end labels and its value label sit in one box so EnableDependents can
    // switch them on and off together.
    stepGroup_ = new QGroupBox;
    step_ = Slider(1386, 1, 10);
    stepLabel_ = ValueLabel(1390);
    stepEnds_ = {new QLabel(QStringLiteral("둔감")), new QLabel(QStringLiteral("민감"))};
    auto* stepLayout = new QHBoxLayout(stepGroup_);
    stepLayout->addWidget(stepEnds_[0]);
    stepLayout->addWidget(step_, 1);
    stepLayout->addWidget(stepEnds_[1]);
    stepLayout->addWidget(stepLabel_);
    auto* sensorLayout = new QVBoxLayout(sensorBox);
    sensorLayout->addLayout(
        Row({sensitivity_[0], sensitivity_[1], sensitivity_[2], sensitivity_[3]}));
    sensorLayout->addWidget(stepGroup_);

    // The PC clock the save sends.
    auto* clockGroup = new QGroupBox(QStringLiteral("시스템 시간 설정"));
    clockBox_ = new QLineEdit;
    // The clock is shown, not edited; its text comes only from ClockText.
    clockBox_->setReadOnly(true);
    SetControlId(clockBox_, 1271);
    auto* clockLayout = new QHBoxLayout(clockGroup);
    clockLayout->addWidget(clockBox_);

    advancedButton_ = new QPushButton(QStringLiteral("고급 설정하기"));
    SetControlId(advancedButton_, 1094);
    auto* save = new QPushButton(QStringLiteral("저장"));
    SetControlId(save, 1261);
    auto* reset = new QPushButton(QStringLiteral("설정값 초기화"));
    SetControlId(reset, 1241);
    auto* close = new QPushButton(QStringLiteral("닫기"));
    SetControlId(close, 2);
    // Enter and Esc do not close the dialog.
    for (auto* b : {advancedButton_, save, reset, close})
        b->setAutoDefault(false);

    auto* left = new QVBoxLayout;
    for (QWidget* w : {qualityBox, positionBox, audioBox, buzzerBox})
        left->addWidget(w);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    for (QWidget* w : {overwriteBox, exposureBox, highTempBox, sensorBox, clockGroup})
        right->addWidget(w);
    right->addStretch(1);
    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(advancedButton_);
    buttons->addStretch(1);
    buttons->addWidget(reset);
    buttons->addWidget(save);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addLayout(buttons);

    // Built once and owned by this dialog. Its save handler routes the edited values back through
    // AdvancedSaved, so advanced saves use this dialog's logic.
    advanced_ = new SensorHighConfigSet([this](AdvancedValues& v) { AdvancedSaved(v); }, this);

    // Every slider's movement redraws the bar; the quality slider says its step.
    for (QSlider* s : {quality_, volume_, buzzer_, step_})
        connect(s, &QSlider::sliderMoved, bar_, qOverload<>(&QWidget::update));
    // sliderMoved fires only while dragging, so the step's tooltip follows the cursor during a
    // drag.
    connect(quality_, &QSlider::sliderMoved, this, [this](int pos) {
        QToolTip::showText(QCursor::pos(), Text(QualityTooltip(pos)), quality_);
    });
    // After Take the logic recomputes for the new quality; FillCapacity then redraws the bar from
    // logic_.Capacity.
    OnRelease(quality_, this, [this] {
        Take();
        logic_.QualityReleased();
        FillCapacity();
    });
    OnRelease(volume_, this, [this] {
        Take();
        logic_.VolumeReleased();
        volumeLabel_->setText(Text(logic_.VolumeLabel()));
    });
    OnRelease(buzzer_, this, [this] {
        Take();
        logic_.BuzzerReleased();
        buzzerLabel_->setText(Text(logic_.BuzzerLabel()));
    });
    OnRelease(step_, this, [this] {
        Take();
        logic_.StepReleased();
        stepLabel_->setText(Text(logic_.StepLabel()));
    });
    // One audio change toggles both radios, one off and one on, so this runs twice; each run only
    // re-reads the widgets.
    for (auto* r : audio_)
        connect(r, &QRadioButton::toggled, this, [this] {
            Take();
            EnableDependents();
        });
    // Fill follows because the choice can change the step value and whether the step controls are
    // enabled.
    for (int i = 0; i < 4; ++i)
        connect(sensitivity_[i], &QRadioButton::clicked, this, [this, i] {
            Take();
            logic_.ChooseSensitivity(i);
            Fill();
        });
    // The choice goes to the logic with the current widget state; nothing is refilled afterwards.
    for (int i = 0; i < 2; ++i)
        connect(highTemp_[i], &QRadioButton::clicked, this, [this, i] {
            Take();
            logic_.ChooseHighTemp(i);
        });
    connect(advancedButton_, &QPushButton::clicked, this, &SensorConfigPopup::OpenAdvanced);
    connect(save, &QPushButton::clicked, this, &SensorConfigPopup::Save);
    connect(reset, &QPushButton::clicked, this, &SensorConfigPopup::Reset);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

SensorConfigPopup::~SensorConfigPopup() = default;

bool SensorConfigPopup::Prepare() {
    {
        WaitCursor wait;
        // The wait cursor ends with this scope, so it is restored on the failure return too.
        if (logic_.Open() != 0) return false;
    }
    Fill();
    // The clock text is set before StartClock, so the box is not empty while waiting for the first
    // tick.
    clockBox_->setText(Text(logic_.ClockText()));
    logic_.StartClock();
    PlaceForDpi(this, dpi_, kSize96);
    // Focus starts on the advanced button rather than on the first slider or radio.
    advancedButton_->setFocus();
    return true;
}

int SensorConfigPopup::Run() {
    if (!Prepare()) return QDialog::Rejected;
    return exec();
}

void SensorConfigPopup::Fill() {
    const SensorControls& c = logic_.controls;
    auto set = [](QAbstractButton* b, bool on) {
        QSignalBlocker block(b);
        b->setChecked(on);
    };
    {
        // Blocking matters here: setValue emits valueChanged with the handle not held, which would
        // run the OnRelease handlers. They would Take from half-filled widgets and call the logic
        // mid-fill.
        QSignalBlocker b1(quality_), b2(volume_), b3(buzzer_), b4(step_);
        quality_->setValue(c.quality);
        volume_->setValue(c.volume);
        buzzer_->setValue(c.buzzer);
        step_->setValue(c.step);
    }
    set(position_[c.position ? 1 : 0], true);
    set(audio_[c.audio ? 0 : 1], true);
    set(eventOverwrite_, c.eventOverwrite);
    set(manualOverwrite_, c.manualOverwrite);
    set(exposure_[c.autoExposure ? 0 : 1], true);
    set(highTemp_[c.highTemp ? 1 : 0], true);
    set(sensitivity_[std::clamp(c.sensitivity, 0, 3)], true);
    // The labels come from the logic's text, not from the raw slider values.
    volumeLabel_->setText(Text(logic_.VolumeLabel()));
    buzzerLabel_->setText(Text(logic_.BuzzerLabel()));
    stepLabel_->setText(Text(logic_.StepLabel()));
    EnableDependents();
    FillCapacity();
}

// The reverse of Fill. If no sensitivity radio is checked, controls.sensitivity keeps its previous
// value.
void SensorConfigPopup::Take() {
    SensorControls& c = logic_.controls;
    c.quality = quality_->value();
    c.position = position_[1]->isChecked() ? 1 : 0;
    c.audio = audio_[0]->isChecked();
    c.volume = volume_->value();
    c.buzzer = buzzer_->value();
    c.eventOverwrite = eventOverwrite_->isChecked();
    c.manualOverwrite = manualOverwrite_->isChecked();
    c.autoExposure = exposure_[0]->isChecked();
    c.highTemp = highTemp_[1]->isChecked() ? 1 : 0;
    for (int i = 0; i < 4; ++i)
        if (sensitivity_[i]->isChecked()) c.sensitivity = i;
    c.step = step_->value();
}

void SensorConfigPopup::FillCapacity() {
    const CapacityView& v = logic_.Capacity();
    // The share sets the bar's continuous portion; the three texts label the continuous, event and
    // manual parts.
    bar_->SetShare(v.continuousShare);
    bar_->SetTexts(Text(v.continuous), Text(v.event), Text(v.manual));
}

// Volume follows the audio radio directly. The step controls follow the logic's CustomSensitivity,
// which is why the handlers Take and choose before this runs.
void SensorConfigPopup::EnableDependents() {
    const bool audio = audio_[0]->isChecked();
    volume_->setEnabled(audio);
    volumeLabel_->setEnabled(audio);
    const bool custom = logic_.CustomSensitivity();
    for (QWidget* w : {static_cast<QWidget*>(step_), static_cast<QWidget*>(stepLabel_),
                       static_cast<QWidget*>(stepEnds_[0]), static_cast<QWidget*>(stepEnds_[1]),
                       static_cast<QWidget*>(stepGroup_)})
        w->setEnabled(custom);
}

void SensorConfigPopup::Save() {
    // Take first so the logic saves the widgets as they are; Fill after shows what it kept.
    Take();
    {
        WaitCursor wait;
        logic_.Save();
    }
    Fill();
}

void SensorConfigPopup::Reset() {
    {
        WaitCursor wait;
        logic_.Reset();
    }
    Fill();
}

void SensorConfigPopup::OpenAdvanced() {
    // The advanced dialog gets the current dpi each time. It opens on AdvancedOpening's values,
    // and its saves arrive through AdvancedSaved, not through Run's result.
    advanced_->SetDpi(dpi_);
    advanced_->Run(logic_.AdvancedOpening());
}

void SensorConfigPopup::AdvancedSaved(AdvancedValues& values) {
    // Take first so this dialog's unsaved edits are in controls when the logic takes the advanced
    // values; Fill then shows the result.
    Take();
    {
        WaitCursor wait;
        logic_.AdvancedSaved(values);
    }
    Fill();
}

// Escape and Enter are accepted and dropped, so they never reach QDialog, which would reject on
// Escape or press a default button on Enter.
void SensorConfigPopup::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            e->accept();
            return;
        default:
            QDialog::keyPressEvent(e);
    }
}

// Every way of ending the dialog (buttons, window close, accept or reject) passes through here.
// The logic is closed and the advanced dialog hidden before the base class finishes.
void SensorConfigPopup::done(int r) {
    logic_.Close();
    advanced_->hide();
    QDialog::done(r);
}

}  // namespace qirano
