/*
 * Keeps the last accepted formula document, its root element name and formulas, plus the reason
 * for the last refusal, in one process-wide record behind a mutex. Get_Xml_Jsgs_Pchar_Ready reads
 * the text twice, by ReadFormulas and as a DOM for the root name, and replaces the record only
 * when both succeed. Each getter returns a copy taken under the lock.
 */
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
    std::string refusal; // of the last document handed over
};

Kept &kept()
{
    // Built on first use; every function here reaches the record through this one.
    static Kept k;
    return k;
}

} // namespace

bool Get_Xml_Jsgs_Pchar_Ready(const char *Xml)
{
    Kept &k = kept();
    const auto refuse = [&k](std::string why) {
        std::lock_guard lock(k.mutex);
        k.refusal = std::move(why);
        return false;
    };
    try {
        if (!Xml || !*Xml)
            return refuse("计算公式文件是空的。");
        std::vector<TaxFormula> formulas;
        std::string reason;
        if (!ReadFormulas(Xml, formulas, reason))
            return refuse(reason);
        const QByteArray bytes(Xml, static_cast<qsizetype>(std::strlen(Xml)));
        QDomDocument doc;
        // Both parses run before the lock is taken; the lock covers only the commit, so a reader
        // never sees a half-replaced record.
        if (!doc.setContent(bytes) || doc.documentElement().isNull())
            return refuse("计算公式文件格式有误。");
        std::lock_guard lock(k.mutex);
        // The bytes are kept as handed over, GBK included, unconverted.
        k.xml = Xml;
        k.root = doc.documentElement().tagName().toStdString();
        k.formulas = std::move(formulas);
        k.refusal.clear();
        return true;
    } catch (const std::exception &e) {
        return refuse(std::string("读取计算公式出错：") + e.what());
    } catch (...) {
        return refuse("读取计算公式出错。");
    }
}

std::string RefusalReason()
{
    Kept &k = kept();
    std::lock_guard lock(k.mutex);
    return k.refusal;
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
