#include "support/fake_connection_inspector.hpp"

namespace vantry::testing {

ConnectionInspector::Outcome FakeConnectionInspector::start(Judge judge) {
    if (failure) return {false, *failure};
    ++starts;
    _judge = std::move(judge);
    return {};
}

void FakeConnectionInspector::stop() {
    if (_judge) ++stops;
    _judge = nullptr;
}

ConnectionInspector::Verdict FakeConnectionInspector::open(const Flow& flow, const DestinationName& name) {
    const bool judged = _judge != nullptr && name.kind != DestinationName::Kind::needMoreBytes;
    const Verdict verdict = judged ? _judge(flow, name) : Verdict::accept;
    opened.push_back({flow, name, verdict, judged});
    return verdict;
}

}  // namespace vantry::testing
