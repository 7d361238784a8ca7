#include "ipc/IPCMessage.h"

#include <utility>

void IPCMessage::Decode() {
  Params.clear();
  std::int32_t cursor = 0;
  IPCParam value;
  for (bool first = true;; first = false) {
    // A hostile peer can pack millions of tiny values into one frame.
    if (Params.size() >= kMaxParams || !value.Decode(Bytes, cursor)) break;
    if (first) {
      // A first value of another kind gives the zero triple.
      const IPCTriple& header = value.AsTriple();
      Reserved = header.first;
      MessageId = header.second;
      Flags = header.third;
    } else {
      Params.push_back(std::move(value));
    }
    value.Reset();
  }
}
