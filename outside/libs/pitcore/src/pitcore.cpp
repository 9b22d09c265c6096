#include "qelv/pitcore/pitcore.h"

#include "qelv/pitcore/formulas.h"

#include <QByteArray>
#include <QDomDocument>

#include <cstring>
#include <mutex>

namespace qelv::pitcore {

namespace {

struct Kept
{
    std::mutex mutex;
    std::string xml;
    std::string root;
    std::vector<TaxFormula> formulas;
};

Kept &kept()
{
    static Kept k;
    return k;
}

} // namespace

bool Get_Xml_Jsgs_Pchar_Ready(const char *Xml)
{
    try {
        if (!Xml || !*Xml)
            return false;
        const QByteArray bytes(Xml, static_cast<qsizetype>(std::strlen(Xml)));
        QDomDocument doc;
        if (!doc.setContent(bytes) || doc.documentElement().isNull())
            return false;
        std::vector<TaxFormula> formulas;
        std::string reason;
        if (!ReadFormulas(Xml, formulas, reason))
            return false;
        Kept &k = kept();
        std::lock_guard lock(k.mutex);
        k.xml = Xml;
        k.root = doc.documentElement().tagName().toStdString();
        k.formulas = std::move(formulas);
        return true;
    } catch (...) {
        return false;
    }
}

std::string FormulaXml()
{
    Kept &k = kept();
    std::lock_guard lock(k.mutex);
    return k.xml;
}

std::string FormulaRoot()
{
    Kept &k = kept();
    std::lock_guard lock(k.mutex);
    return k.root;
}

std::vector<TaxFormula> Formulas()
{
    Kept &k = kept();
    std::lock_guard lock(k.mutex);
    return k.formulas;
}

} // namespace qelv::pitcore
