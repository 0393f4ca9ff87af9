#pragma once
// The camera's USB identity, libusb's error codes and the socket framing,
// shared with the link.

#include "transport.h"
