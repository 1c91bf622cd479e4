#pragma once

// A connection inspector that sees no real traffic: a test hands it flows with the
// name their opening would carry (`open`), which go to the judge as the real one's
// would while inspecting and pass unjudged otherwise; it records every flow and its
// verdict. `failure` makes `start` fail with that text.

#include <optional>
#include <string>
#include <vector>

#include "daemon/platform/connection_inspector.hpp"

namespace vantry::testing {

class FakeConnectionInspector final : public ConnectionInspector {
  public:
    Outcome start(Judge judge) override;
    void stop() override;
    bool inspecting() const override { return _judge != nullptr; }

    // A new flow whose opening carries `name`: the judge's verdict, or accept when
    // nothing is inspected.
    Verdict open(const Flow& flow, const DestinationName& name);

    struct Opened {
        Flow flow;
        DestinationName name;
        Verdict verdict = Verdict::accept;
        bool judged = false;
    };
    std::vector<Opened> opened;
    size_t starts = 0;
    size_t stops = 0;
    std::optional<std::string> failure;

  private:
    Judge _judge;
};

}  // namespace vantry::testing
