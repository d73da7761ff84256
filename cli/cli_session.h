#pragma once
// kor-cli's session: the unit engine's session, made from kor-cli's options (which speak kor-cli's words),
// keeping them for the actions (program makes its unit's job from them).

#include "cli_options.h"
#include "unit/unit_session.h"

namespace kor::cli {

class CliSession : public UnitSession {
public:
    explicit CliSession(const CliOptions& options, const QStringList& arguments,
                        std::shared_ptr<SessionOutput> output = processOutput())
        : UnitSession(options, arguments, std::move(output)), cliOptions_(options) {}

    const CliOptions& cliOptions() const { return cliOptions_; }

private:
    CliOptions cliOptions_;
};

} // namespace kor::cli
