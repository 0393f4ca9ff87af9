#pragma once
// AccelGraphView: the modeless window "가속도 게이지 그래프" that plots the
// playing recording's acceleration as X, Y and Z over time and moves its
// cursor with playback. The main window creates it, feeds it, and deletes it
// when it reports its closing with UM_GAUGE_CLOSED.

#include <QPointer>
#include <QWidget>
#include <vector>

#include "core/gsensorgraph.h"
#include "shell/engineport.h"
#include "src/linechart.h"

namespace qirano {

class AccelGraphView : public QWidget {
    Q_OBJECT
  public:
    enum : int { kHidden = 0, kShown = 5 };

    // `owner` receives UM_GAUGE_CLOSED when the window closes. The window is
    // placed on the primary screen and not shown before Show(kShown).
    AccelGraphView(QObject* owner, std::vector<SensorSample> samples, int lengthSeconds,
                   int currentSecond);

    void SetData(std::vector<SensorSample> samples, int lengthSeconds);
    void Reload();
    void SetPosition(int second);
    // Toggles between shown and hidden when `state` differs from showState().
    void Show(int state);
    int showState() const { return showState_; }

    // The refresh after a position report: the new recording's data when
    // `full` (or when its length has become known), then the cursor.
    void Follow(const EnginePort& engine, bool full);

    LineChart* chart() const { return chart_; }
    const AccelGraph& graph() const { return graph_; }

  protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

  private:
    QPointer<QObject> owner_;
    AccelGraph graph_;
    LineChart* chart_;
    int showState_ = kHidden;
};

}  // namespace qirano
