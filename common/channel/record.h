#pragma once
// The record cursors live in common/bytes/record.h; this header keeps the old names
// for code that has not switched its include yet.

#include "common/bytes/record.h"

namespace zep::channel {

using zep::bytes::RecordReader;
using zep::bytes::RecordWriter;

}  // namespace zep::channel
