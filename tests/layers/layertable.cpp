// The layers of the system, from the bottom up. A new package gets its row here; the layer test
// fails for a file in no package of the table.

#include "layercheck.h"

namespace qelv::layers {

const Table &projectLayers()
{
    static const Table table = [] {
        Table t;
        t.layers = {
            // Base types, text and numbers, files, XML, the property bag.
            {"foundation core", {{"foundation/core"}}},
            // Stand-ins for operating-system services: modules, message bus, components.
            {"platform", {{"platform"}}},
            // The control packages: on the foundation core and Qt only, so any form can use them.
            {"controls",
             {{"controls/veltra", true},
              {"controls/framewell", true, {"controls/veltra"}},
              {"controls/tilebox", true, {"controls/veltra", "controls/framewell"}},
              {"controls/ambrel"},
              {"controls/designer",
               true,
               {"controls/veltra", "controls/framewell", "controls/tilebox"}}}},
            // Stand-ins for outside libraries with no need of our database layer: the cipher of
            // configuration files, the packet cipher and zip, the shared globals, the function
            // runner, the certificate vendors' API library and toolkit control.
            {"outside libraries",
             {{"outside/libs/lockbox"},
              {"outside/libs/tripwire"},
              {"outside/libs/paramstore"},
              {"outside/libs/runbook"},
              {"outside/libs/pitcore"},
              {"outside/libs/vacaclient"},
              {"outside/libs/tkcert"}}},
            // The database layer and what stands on it: configuration, log, the message catalogue
            // and Tabula, the outside library over the sub-application's database.
            {"data and configuration",
             {{"foundation/conduit"},
              {"foundation/keystone", false, {"foundation/conduit"}},
              {"foundation/message"},
              {"outside/libs/tabula", false, {"foundation/conduit"}}}},
            // The system's message dialog over the catalogue, in the controls' look.
            {"message dialogs", {{"foundation/message/dialogs", true}}},
            // The module services: the shell's state and services as the sub-application modules
            // reach them, ParamStore's agent registration window, hosting the modules' forms, the
            // log and the company manager's write-back.
            {"module services",
             {{"outside/libs/switchyard", true},
              {"outside/libs/trailbook"},
              {"outside/libs/rollcall"},
              {"outside/libs/paramstore/window", true},
              {"modules/hostedforms", true, {"outside/libs/switchyard"}}}},
            // The exchange (its widget code in exchange/ui), the transport components and the
            // report engine. The exchange never includes the transport: it creates it by ProgID.
            {"exchange, transport and reports",
             {{"exchange"},
              {"exchange/ui", true, {"exchange"}},
              {"transport/wirelane"},
              {"transport/arcanum"},
              {"transport/sealwright", false, {"transport/arcanum"}},
              {"transport/cabase"},
              {"transport/certano", false, {"transport/cabase"}},
              // Certavo fetches the bureau's certificate through the exchange.
              {"transport/certavo", false, {"transport/cabase", "exchange"}},
              {"reports", true}}},
            // Modules the shell loads: the stand-ins for outside modules and the system's own.
            {"modules",
             {{"outside/modules/loginform", true},
              {"outside/modules/selectcompany", true},
              {"outside/modules/basemodules", true},
              {"outside/modules/homeview", true},
              {"outside/modules/zeqtake", true},
              {"modules/codedict", true},
              {"modules/wisterly/core"},
              // The main page and the back-entry page sum the report kinds' income tables.
              {"modules/wisterly",
               true,
               {"modules/wisterly/core", "modules/codedict", "modules/tally/core"}},
              {"modules/tally/core"},
              {"modules/tally", true, {"modules/tally/core", "modules/codedict"}},
              {"modules/safekeep", true},
              {"modules/parley", true}}},
            // DeskMain. Its library's headers are its src/ folder.
            {"shell", {{"shell", true, {}, {"src"}}}},
            // Programs over everything: tools, cross-package tests, benchmarks.
            {"programs and tests",
             {{"tests/support", true},
              {"tests/bureau", true, {"tests/support"}},
              {"tests/crashsafety", true, {"tests/support"}},
              {"tests/declaration", true, {"tests/support", "tests/bureau"}},
              {"tests/backentry", true, {"tests/support", "tests/bureau"}},
              {"tests/business", true, {"tests/support", "tests/bureau"}},
              {"tests/journey", true, {"tests/support", "tests/bureau"}},
              {"tests/declaration_schema", true, {"tests/support"}},
              {"tests/exchange", true, {"tests/support", "tests/bureau"}},
              {"tests/exchange_progress", true, {"tests/support", "tests/bureau"}},
              {"tests/withholding_startup", true, {"tests/support", "tests/bureau"}},
              {"tests/transport", true, {"tests/support", "tests/bureau"}},
              {"tests/certificates", true, {"tests/support", "tests/bureau"}},
              {"tests/month", true, {"tests/support", "tests/bureau"}},
              {"tests/layers", true, {"tests/support"}},
              {"tests/dialects", true},
              {"tests/locale", true, {"tests/support"}},
              {"tests/services", true, {"tests/support"}},
              {"tools/cfgcipher", true},
              {"tools/mkappfolder", true},
              {"bench", true, {"tests/support", "tests/bureau", "tests/month"}}}},
        };
        // A package's own tests (its tests/ folder) may also include these.
        t.testSupport = {"tests/support"};
        // Edges that are being removed, each with the work that removes it; an exception
        // nothing needs any more fails the test, so it goes once the work has landed.
        t.exceptions = {};
        return t;
    }();
    return table;
}

} // namespace qelv::layers
