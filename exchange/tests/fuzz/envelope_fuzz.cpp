// Fuzz target: the exchange's reading of an answer envelope (the head file, the bureau's result,
// the sender check and the answer files stored in the temporary folder), on exchanges of 6004
// and 6022 in a test application folder. A refused answer says why; every stored answer file
// is a bare name in the temporary folder.

#include "qelv/core/paths.h"
#include "qelv/testsupport/exchange.h"
#include "qelv/tolvar/combuisin.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace qelv::tolvar;
    static test::AppFolder app;
    static std::unique_ptr<TComBuisin> exchanges[2];
    static unsigned uses = 0;
    // Renewed now and then, so the files of earlier inputs go.
    if (uses++ % 1000 == 0) {
        for (auto &e : exchanges)
            e.reset();
        exchanges[0] = std::make_unique<TComBuisin>(6004, "W2026110001");
        exchanges[1] = std::make_unique<TComBuisin>(6022, "W2026110001");
        for (auto &e : exchanges)
            if (e->errorId() != 0)
                std::abort();
    }
    TComBuisin &exchange = *exchanges[size % 2];
    exchange.receivedList().clear();
    exchange.setResponseText(std::string(reinterpret_cast<const char *>(data), size));
    std::string msg;
    const TComBuisin::Answer answer = exchange.readAnswer(msg, false);
    if (answer == TComBuisin::Answer::Refused && msg.empty())
        std::abort();
    for (const std::string &name : exchange.receivedList())
        if (!qelv::path::isSafeBaseName(name) ||
            !std::filesystem::is_regular_file(exchange.tempDir() + name))
            std::abort();
    return 0;
}
