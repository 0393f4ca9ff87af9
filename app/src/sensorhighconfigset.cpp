/*
 * Edits an AdvancedValues record in a modal dialog: three picture sliders, a partition choice with
 * storage bars, and a hidden codec pair. Run loads a record into the widgets, places the dialog
 * and runs it. Save builds a record from the widgets on top of the last loaded one and passes it
 * to the handler given at construction. That record then becomes the new base. Fields with no
 * visible control, such as the codec and the card capacity, pass through unchanged from loaded_.
 */
#include "src/sensorhighconfigset.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "src/dialogsupport.h"
#include "src/storagebar.h"

namespace qirano {

namespace {

constexpr QSize kSize96{430, 400};

// One picture-slider row: slider and value-label ids, the caption, and range text shown beside the
// slider, which may be empty.
struct SliderSpec {
    int id, labelId;
    const char* caption;
    const char* range;
};
constexpr SliderSpec kSliders[3] = {
    {1362, 1414, "1. 밝기 조절", "(- 3 ~ + 3)"},
    {1406, 1415, "2. 대비 조절", ""},
    {1407, 1416, "3. 선명도 조절", "(-3  ~  +3)"},
};
// Index i is the partitionIndex value and also the row's id in the button group.
constexpr int kPartitionIds[3] = {1394, 1395, 1396};
constexpr const char* kPartitionNames[3] = {"A Type", "B Type", "C Type"};

}  // namespace

SensorHighConfigSet::SensorHighConfigSet(SaveHandler onSave, QWidget* parent)
    : QDialog(parent), save_(std::move(onSave)) {
    setWindowTitle(QStringLiteral("블랙박스 고급환경 설정"));

    auto* group = new QGroupBox(QStringLiteral("고급 설정"));
    auto* grid = new QGridLayout(group);
    int row = 0;

    // The codec choice is kept but not offered: its value passes through. The
    // hidden controls are in no layout, so the dialog owns them directly.
    auto* codecCaption = new QLabel(QStringLiteral("1. 비디오 코덱"), this);
    codec_ = {new QRadioButton(QStringLiteral("H.264"), this),
              new QRadioButton(QStringLiteral("MPEG4"), this)};
    SetControlId(codec_[0], 1142);
    SetControlId(codec_[1], 1143);
    auto* codecGroup = new QButtonGroup(this);
    for (auto* r : codec_) {
        codecGroup->addButton(r);
        r->hide();
    }
    codecCaption->hide();

    // Each slider spans -3 to 3; its label updates on release, or on any change made with the
    // handle not held.
    for (int i = 0; i < 3; ++i) {
        sliders_[i] = new QSlider(Qt::Horizontal);
        sliders_[i]->setRange(-3, 3);
        sliders_[i]->setPageStep(1);
        sliders_[i]->setTickPosition(QSlider::TicksBelow);
        SetControlId(sliders_[i], kSliders[i].id);
        labels_[i] = new QLabel;
        labels_[i]->setMinimumWidth(32);
        SetControlId(labels_[i], kSliders[i].labelId);
        grid->addWidget(new QLabel(QString::fromUtf8(kSliders[i].caption)), row, 0);
        grid->addWidget(new QLabel(QString::fromUtf8(kSliders[i].range)), row, 1);
        grid->addWidget(sliders_[i], row, 2);
        grid->addWidget(labels_[i], row, 3);
        ++row;
        connect(sliders_[i], &QSlider::sliderReleased, this, [this, i] { SliderReleased(i); });
        connect(sliders_[i], &QSlider::valueChanged, this, [this, i] {
            if (!sliders_[i]->isSliderDown()) SliderReleased(i);
        });
    }

    auto* partitionBox = new QGroupBox(QStringLiteral("4. 저장영역 파티션 설정"));
    auto* pgrid = new QGridLayout(partitionBox);
    pgrid->addWidget(StorageCaptions(), 0, 1);
    auto* partitionGroup = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        QString name = QString::fromUtf8(kPartitionNames[i]);
        // Only the first row carries the recommended mark.
        if (i == 0) name += QStringLiteral(" ( 권장 )");
        partitions_[i] = new QRadioButton(name);
        SetControlId(partitions_[i], kPartitionIds[i]);
        partitionGroup->addButton(partitions_[i], i);
        bars_[i] = new StorageBar;
        bars_[i]->setObjectName(QStringLiteral("partitionBar%1").arg(i));
        // Each bar's share is set once here from ContinuousShare(i); Load changes only the bars'
        // texts.
        bars_[i]->SetShare(ContinuousShare(i));
        pgrid->addWidget(partitions_[i], i + 1, 0);
        pgrid->addWidget(bars_[i], i + 1, 1);
    }
    pgrid->setColumnStretch(1, 1);

    auto* save = new QPushButton(QStringLiteral("설정 값 저장"));
    SetControlId(save, 1417);
    auto* close = new QPushButton(QStringLiteral("닫기"));
    SetControlId(close, 2);
    for (auto* b : {save, close})
        b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(partitionBox);
    layout->addLayout(buttons);

    connect(save, &QPushButton::clicked, this, &SensorHighConfigSet::Save);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void SensorHighConfigSet::Load(const AdvancedValues& values) {
    // Kept first so Values can fall back to it for anything the widgets cannot show.
    loaded_ = values;
    const int32_t fields[3] = {values.brightness, values.contrast, values.sharpness};
    for (int i = 0; i < 3; ++i) {
        QSignalBlocker block(sliders_[i]);
        sliders_[i]->setValue(fields[i]);
        // The label reads the slider after setValue, which clamps to -3..3: a loaded brightness of
        // 5 shows as 3 and is saved as 3.
        labels_[i]->setText(QString::fromStdString(PictureSliderLabel(sliders_[i]->value())));
    }
    {
        // Exclusive groups cannot be emptied one button at a time.
        auto* group = codec_[0]->group();
        group->setExclusive(false);
        // A videoCodec that is neither 0 nor 1 leaves both radios unchecked.
        for (int i = 0; i < 2; ++i)
            codec_[i]->setChecked(values.videoCodec == i);
        group->setExclusive(true);
    }
    // A card of another size has no partition rows: nothing to choose.
    const bool known = values.capacity != CardCapacity::Unknown;
    for (int i = 0; i < 3; ++i) {
        const PartitionRowText t = PartitionRow(values.capacity, i);
        bars_[i]->SetTexts(QString::fromStdString(t.continuous), QString::fromStdString(t.event),
                           QString::fromStdString(t.manual));
        // Texts are still set for unknown cards; only the choice is disabled.
        partitions_[i]->setEnabled(known);
    }
    SetPartition(values.partitionIndex);
}

AdvancedValues SensorHighConfigSet::Values() const {
    AdvancedValues v = loaded_;
    // The hidden radio gives back what it was given, even a value it cannot show.
    if (codec_[0]->isChecked()) v.videoCodec = 0;
    if (codec_[1]->isChecked()) v.videoCodec = 1;
    v.brightness = sliders_[0]->value();
    v.contrast = sliders_[1]->value();
    v.sharpness = sliders_[2]->value();
    // -1 marks that no row was found. With no row checked, for example after loading index 5, the
    // loaded index is kept.
    v.partitionIndex = -1;
    for (int i = 0; i < 3; ++i)
        if (partitions_[i]->isChecked()) v.partitionIndex = i;
    if (v.partitionIndex < 0) v.partitionIndex = loaded_.partitionIndex;
    return v;
}

// Exclusivity is off while setting, so an index outside 0..2 clears every row.
void SensorHighConfigSet::SetPartition(int partitionIndex) {
    auto* group = partitions_[0]->group();
    group->setExclusive(false);
    for (int i = 0; i < 3; ++i)
        partitions_[i]->setChecked(i == partitionIndex);
    group->setExclusive(true);
    update();
}

void SensorHighConfigSet::SliderReleased(int which) {
    labels_[which]->setText(QString::fromStdString(PictureSliderLabel(sliders_[which]->value())));
}

// The handler gets a mutable record and may change it. Those changes become the new base and
// decide the checked partition; the dialog stays open.
void SensorHighConfigSet::Save() {
    AdvancedValues v = Values();
    if (save_) save_(v);
    loaded_ = v;
    SetPartition(v.partitionIndex);
}

int SensorHighConfigSet::Run(const AdvancedValues& values) {
    // Loading before placement sizes the dialog with its final texts.
    Load(values);
    PlaceForDpi(this, dpi_, kSize96);
    return exec();
}

}  // namespace qirano
