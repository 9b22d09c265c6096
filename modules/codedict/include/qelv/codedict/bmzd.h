#pragma once

// The code dictionaries of the withholding sub-application: one class per code list with
// parallel lists of names (MC) and codes (BM), filled from values built into the class or from
// the configuration document of a code table (Tabula's GetConfigXML for ParamStore's current
// agent), and two classes reading numeric and text parameters from configuration documents.
//
// Every module of the sub-application shares one instance per dictionary through the globals
// below; they live in this library only. A module creates the dictionary it needs and stores it
// in its global; FreeCodeDictionaries releases them all. Instances are read-only once made.
// Main thread only.
//
// Lookups compare without regard to ASCII letter case and take the first match. A dictionary
// whose document is missing is empty; a document that does not parse makes the constructor
// throw std::runtime_error.

#include "qelv/codedict/global.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qelv::codedict {

// The placeholder entry at index 0 of a loaded dictionary.
inline constexpr const char *kPlaceholderMC = "－请选择－";
inline constexpr const char *kPlaceholderBM = "-1";

class QELV_CODEDICT_EXPORT TBMZD
{
public:
    TBMZD();
    virtual ~TBMZD();
    TBMZD(const TBMZD &) = delete;
    TBMZD &operator=(const TBMZD &) = delete;

    // The code of the first entry with that name; empty when there is none.
    std::string GetBM(std::string_view mc) const;
    // The name of the first entry with that code; empty when there is none.
    std::string GetMC(std::string_view bm) const;
    // Clears list and fills it with all codes / all names, in order.
    void SetListFromBM(std::vector<std::string> &list) const;
    void SetListFromMC(std::vector<std::string> &list) const;

    const std::vector<std::string> &MCList() const { return m_mc; }
    const std::vector<std::string> &BMList() const { return m_bm; }
    // Entries after loading, the placeholder included; 0 when nothing was loaded.
    int Count() const { return m_count; }

protected:
    // Loads the code table tableId: the placeholder, then the trimmed mcAttr and bmAttr of each
    // Row of the document element's Record, in document order. An empty document leaves the
    // dictionary empty.
    void LoadTable(const char *tableId, const char *mcAttr, const char *bmAttr);
    // Fills the lists from parallel built-in values.
    void LoadBuiltIn(std::vector<std::string> mc, std::vector<std::string> bm);
    // Index of the first entry equal to value in list, -1 when none.
    static int IndexOf(const std::vector<std::string> &list, std::string_view value);

    std::vector<std::string> m_mc;
    std::vector<std::string> m_bm;
    int m_count = 0;
};

// Identity document types (built in).
class QELV_CODEDICT_EXPORT TBMZDZZLX : public TBMZD
{
public:
    TBMZDZZLX();
    // Empty code or "-1": empty; else GetMC.
    std::string GetBMToJC(std::string_view bm) const;
    // Empty name or "无": "-1"; else GetBM.
    std::string GetJCToBM(std::string_view mc) const;
    // Empty or "无": "-1"; the code of the name; the value itself when it is a known code; else
    // empty.
    std::string GetBM_SupportHZ(std::string_view value) const;

    std::string DefaultMC; // "身份证"
    std::string DefaultBM;
    std::string ForeignMC; // "外籍人编码"
    std::string ForeignBM;
};

// Income items (table "1001").
class QELV_CODEDICT_EXPORT TBMZDSDXM : public TBMZD
{
public:
    TBMZDSDXM();
    // The code of the name; the value itself when it is a known code; else empty.
    std::string GetBM_SupportMC(std::string_view value) const;
};

// Countries and regions (table "1007").
class QELV_CODEDICT_EXPORT TBMZDGJDQ : public TBMZD
{
public:
    TBMZDGJDQ();
    std::string DefaultMC; // "中国"
    std::string DefaultBM; // its code in the loaded list; empty when it lacks the name
};

// Currencies (table "1015").
class QELV_CODEDICT_EXPORT TBMZDBIZH : public TBMZD
{
public:
    TBMZDBIZH();
    // Empty code or "-1": "无"; else GetMC.
    std::string GetBMToJC(std::string_view bm) const;
    // Empty name or "无": "-1"; else GetBM.
    std::string GetJCToBM(std::string_view mc) const;
    // As TBMZDZZLX::GetBM_SupportHZ.
    std::string GetJCToBM_SupportJC(std::string_view value) const;
    // As the base, then the default code / name is left out.
    void SetListFromBM(std::vector<std::string> &list) const;
    void SetListFromMC(std::vector<std::string> &list) const;

    std::string DefaultMC; // "人民币元"
    std::string DefaultBM;
};

// Applicable formula of persons without domicile (built in), with short names.
class QELV_CODEDICT_EXPORT TBMZDSYGS : public TBMZD
{
public:
    TBMZDSYGS();
    // The short name at the code's position; empty when the code is not listed.
    std::string GetBMToJC(std::string_view bm) const;
    // The code at the short name's position; empty when it is not listed.
    std::string GetJCToBM(std::string_view jc) const;
    const std::vector<std::string> &JCList() const { return m_jc; }

private:
    std::vector<std::string> m_jc;
};

// Tax authorities (table "1008").
class QELV_CODEDICT_EXPORT TBMZDSWJG : public TBMZD
{
public:
    TBMZDSWJG();
};

// Industries (table "1012").
class QELV_CODEDICT_EXPORT TBMZDHGYE : public TBMZD
{
public:
    TBMZDHGYE();
};

// Registration types (table "1011").
class QELV_CODEDICT_EXPORT TBMZDDJLX : public TBMZD
{
public:
    TBMZDDJLX();
};

// Report flag (built in).
class QELV_CODEDICT_EXPORT TBMZDBGBS : public TBMZD
{
public:
    TBMZDBGBS();
};

// Levy items (table "1023"); no global.
class QELV_CODEDICT_EXPORT TBMZDZSPM : public TBMZD
{
public:
    TBMZDZSPM();
};

// Composite numeric parameters (table "1016"). A missing element, or one that is not a number,
// gives 0; the dated lists are read for ParamStore's gsSDYF.
class QELV_CODEDICT_EXPORT TBMZDZHCS
{
public:
    TBMZDZHCS();

    double BZSSD = 0;
    double DDZGPJGZ = 0;
    double BXYFYKCBL = 0;
    double XSFZGED = 0;
    double YZSFYKCS_LIST = 0;
    double WZSFYKCS_LIST = 0;
    double YYCYFYFJJCS_LIST = 0;
};

// Business parameters (table "1017").
class QELV_CODEDICT_EXPORT TBMZDYWCS
{
public:
    TBMZDYWCS();

    // The document's XZCFSBJG; "1" when the element is missing or the document cannot be read;
    // empty when there is no document.
    std::string XZCFSBJG;
};

// One shared dictionary: empty until a module stores an instance, which it then owns.
template<class T>
class Global
{
public:
    T *get() const { return m_ptr.get(); }
    T *operator->() const { return m_ptr.get(); }
    explicit operator bool() const { return static_cast<bool>(m_ptr); }
    // Stores instance, freeing the one held before; returns the stored one.
    T *reset(std::unique_ptr<T> instance = nullptr)
    {
        m_ptr = std::move(instance);
        return m_ptr.get();
    }
    // The held instance, made first when there is none.
    T *ensure()
    {
        if (!m_ptr)
            m_ptr = std::make_unique<T>();
        return m_ptr.get();
    }

private:
    std::unique_ptr<T> m_ptr;
};

QELV_CODEDICT_EXPORT extern Global<TBMZDZHCS> BMZDZHCS;
QELV_CODEDICT_EXPORT extern Global<TBMZDZZLX> BMZDZZLX;
QELV_CODEDICT_EXPORT extern Global<TBMZDSDXM> BMZDSDXM;
QELV_CODEDICT_EXPORT extern Global<TBMZDGJDQ> BMZDGJDQ;
QELV_CODEDICT_EXPORT extern Global<TBMZDBIZH> BMZDBIZH;
QELV_CODEDICT_EXPORT extern Global<TBMZDSYGS> BMZDSYGS;
QELV_CODEDICT_EXPORT extern Global<TBMZDSWJG> BMZDSWJG;
QELV_CODEDICT_EXPORT extern Global<TBMZDHGYE> BMZDHGYE;
QELV_CODEDICT_EXPORT extern Global<TBMZDDJLX> BMZDDJLX;
QELV_CODEDICT_EXPORT extern Global<TBMZDBGBS> BMZDBGBS;
QELV_CODEDICT_EXPORT extern Global<TBMZDYWCS> BMZDYWCS;

// Makes the tax-authority, industry, registration-type and report-flag dictionaries in their
// globals and keeps a reference to each. A global that is already set is used as it is (its
// instance may be in use elsewhere). Freeing the control object frees none of them.
class QELV_CODEDICT_EXPORT TBMZDCtrl
{
public:
    TBMZDCtrl();

    TBMZDSWJG *SWJG = nullptr;
    TBMZDHGYE *HGYE = nullptr;
    TBMZDDJLX *DJLX = nullptr;
    TBMZDBGBS *BGBS = nullptr;
};

// Frees every global that is set, in the order BMZDZHCS, BMZDZZLX, BMZDSDXM, BMZDGJDQ,
// BMZDBIZH, BMZDSYGS, BMZDSWJG, BMZDHGYE, BMZDDJLX, BMZDBGBS, BMZDYWCS, and empties it.
QELV_CODEDICT_EXPORT bool FreeCodeDictionaries();

} // namespace qelv::codedict
