/*
 * At start, asks the camera link once for its record state and warns only when the reply names
 * that command with a recording status.
 */
#include "shell/startupcheck.h"

#include "device/devicecommand.h"

namespace qirano {

void StartupCameraCheck(DeviceLink& link, MessageBoxes& boxes, uint32_t timeoutMs) {
    if (link.OpenDevice() != 0) {
        ShowNotConnected(link, boxes, kMsgNotConnectedAtStart);
        return;
    }
    if (link.SendCommand(CMD_GET_RECORD_STATE, 0, 0) != 0) link.CloseDevice();
    ReplyHeader reply;
    // A failed or timed-out read ends the check silently.
    if (link.ReadReply(reply, timeoutMs) != 0) return;
    if (reply.code == CMD_GET_RECORD_STATE && IsRecordingState(reply.status))
        boxes.Show(kMsgRecordingAtStart, MsgButtons::Ok, MsgIcon::Information);
}

}  // namespace qirano
