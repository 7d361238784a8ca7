// A host of the reference player: the real library from the build's bin/,
// where the player executables lie beside it. Its sources play on until
// stopped, so the host stops the session before it lets go; frames carry
// the built-in pattern's frame number.
#pragma once

#include <string>

#include "playerapp/PatternSource.h"
#include "tests/support/Harness.h"
#include "tests/support/Host.h"

// The open document of a local file.
inline std::string PathDocument(const std::string& path) { return "{\"path\":" + support::Quote(path) + "}"; }

class ReferenceHost : public support::Host {
 public:
  ReferenceHost() : Host("../../bin", true) {
    recorder->readIndex = PatternSource::ReadIndex;
    recorder->keepLastPixels = true;
  }
};
