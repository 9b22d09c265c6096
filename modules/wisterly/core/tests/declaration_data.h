/*
 * Builds the data the correction and cancel tests run against: declarations of two agents over two
 * months, their side-table rows, detail rows in every detail table and payee rows. All of it goes
 * in through EngineDb, so columns not named here get values derived from the seed.
 * fillDeclarations fills a fresh database. rowsToSave then reads which rows a correction of the
 * agent's current month should copy, and backupRows reads what the backup ("bg") tables hold, so a
 * test can compare the two.
 */
#pragma once

// Two agents' declarations over two months with rows in every table a correction saves, for the
// correction and cancel tests.

#include "engine_fixture.h"

namespace qelv::wisterly::test {

inline const std::string kAgent = "110105000000001";
inline const std::string kOther = "110105000000002";
inline const std::string kMonth = "202611";
inline const std::string kPrevMonth = "202610";
inline const std::string kWysbh = kAgent + "202611000001";
inline const std::string kPrevWysbh = kAgent + "202610000001";
inline const std::string kOtherWysbh = kOther + "202611000001";

// Rows per detail table of the agent's month: blocks of 3 give full, full, partial for the
// block-copied tables.
inline int monthRows(const std::string &table)
{
    // Example: zcgzxjmxb's 7 rows make blocks of 3, 3 and 1. fgzxjb's and wjryxjmxb's 4 make 3 and
    // 1. Every other table has a single partial block of 2.
    return table == "zcgzxjmxb" ? 7 : table == "fgzxjb" || table == "wjryxjmxb" ? 4 : 2;
}

inline void insertDeclaration(EngineDb &db, const std::string &agent, const std::string &wysbh,
                              const std::string &month, int sbbz, int sbfk, int sblx = 0,
                              int seed = 1)
{
    // kkfk and sbcs are fixed at 1. Every column not listed is filled from seed, so different
    // seeds give rows whose texts differ.
    db.insert("sbzb", seed,
              {{"kjywrbm", agent},
               {"wysbh", wysbh},
               {"sbyf", month},
               {"sbbz", sbbz},
               {"sbfk", sbfk},
               {"kkfk", 1},
               {"sblx", sblx},
               {"sbcs", 1}});
}

inline void fillDeclarations(EngineDb &db)
{
    // Each insert pre-increments the seed, so rows get seeds 101, 102 and so on, and no two rows
    // share filler values.
    int seed = 100;
    // The agent's month, the agent's previous month and the other agent's month carry the same
    // sbbz, sbfk and sblx, so only agent and month tell them apart.
    insertDeclaration(db, kAgent, kWysbh, kMonth, 1, 3, 0, ++seed);
    insertDeclaration(db, kAgent, kPrevWysbh, kPrevMonth, 1, 3, 0, ++seed);
    insertDeclaration(db, kOther, kOtherWysbh, kMonth, 1, 3, 0, ++seed);
    // Only the agent's month has sbcb rows for lbid 1 to 3; the other two declarations get lbid 3
    // alone.
    for (int lbid : {1, 2, 3})
        db.insert("sbcb", ++seed, {{"kjywrbm", kAgent}, {"wysbh", kWysbh}, {"lbid", lbid}});
    db.insert("sbcb", ++seed, {{"kjywrbm", kAgent}, {"wysbh", kPrevWysbh}, {"lbid", 3}});
    db.insert("sbcb", ++seed, {{"kjywrbm", kOther}, {"wysbh", kOtherWysbh}, {"lbid", 3}});
    for (int fklb : {0, 1})
        db.insert("fkb", ++seed, {{"kjywrbm", kAgent}, {"wysbh", kWysbh}, {"fklb", fklb}});
    db.insert("fkb", ++seed, {{"kjywrbm", kAgent}, {"wysbh", kPrevWysbh}, {"fklb", 0}});
    db.insert("fkb", ++seed, {{"kjywrbm", kOther}, {"wysbh", kOtherWysbh}, {"fklb", 0}});
    db.insert("kjywrxxb", ++seed, {{"kjywrbm", kAgent}});
    db.insert("kjywrxxb", ++seed, {{"kjywrbm", kOther}});
    for (const auto &[agent, month] :
         {std::pair{kAgent, kMonth}, std::pair{kAgent, kPrevMonth}, std::pair{kOther, kMonth}})
        db.insert("cztfyjseb", ++seed, {{"kjywrbm", agent}, {"ffyf", month}});
    db.insert("sbfb", ++seed,
              {{"kjywrbm", kAgent}, {"wysbh", kWysbh}, {"sbyf", kMonth}, {"sdyf", kMonth}});

    // Detail rows of the month interleaved with other months' and the other agent's, so the
    // month's ids have gaps.
    for (const auto &table : detailTables()) {
        // Trace for zcgzxjmxb (7 rows): i = 0 adds a month, a previous-month and an other-agent
        // row; i = 1 adds the month row only; i = 2 adds month and previous; i = 3 adds month and
        // other. The month's seven rows end up spread among 4 previous-month and 3 other-agent
        // rows.
        for (int i = 0; i < monthRows(table); ++i) {
            db.insert(table, ++seed,
                      {{"kjywrbm", kAgent}, {"zcyf", kMonth}, {"cbbz", 0}, {"wysbh", kWysbh}});
            if (i % 2 == 0)
                db.insert(table, ++seed, {{"kjywrbm", kAgent}, {"zcyf", kPrevMonth}, {"cbbz", 0}});
            if (i % 3 == 0)
                db.insert(table, ++seed, {{"kjywrbm", kOther}, {"zcyf", kMonth}, {"cbbz", 0}});
        }
    }
    // Five rows belong to the month's declaration and three (i = 0, 2, 4) to the previous month's.
    for (int i = 0; i < 5; ++i) {
        db.insert("kjsdsbgb", ++seed,
                  {{"kjywrbm", kAgent}, {"wysbh", kWysbh}, {"ffyf", kMonth}, {"bs", 0}});
        if (i % 2 == 0)
            db.insert("kjsdsbgb", ++seed, {{"kjywrbm", kAgent}, {"wysbh", kPrevWysbh}, {"bs", 0}});
    }
    db.insert("kjsdsbgb", ++seed, {{"kjywrbm", kOther}, {"wysbh", kOtherWysbh}, {"bs", 0}});

    // Payees: open-ended rows since 2000, one that ends in a later month and one row that
    // starts in the month.
    for (const char *table : {"nsrjcxxzb", "wjryjcxxb"}) {
        // In each payee table the agent gets three rows from 200001 (bdyf 999999 twice, 202703
        // once), then one row starting in the month; the other agent gets one more row.
        for (const char *until : {"999999", "999999", "202703"})
            db.insert(table, ++seed,
                      {{"kjywrbm", kAgent},
                       {"sdyf", "200001"},
                       {"bdyf", until},
                       {"dqyf", ""},
                       {"ybdyf", ""},
                       {"cbbz", 0}});
        db.insert(table, ++seed,
                  {{"kjywrbm", kAgent},
                   {"sdyf", kMonth},
                   {"bdyf", "999999"},
                   {"dqyf", ""},
                   {"ybdyf", ""},
                   {"cbbz", 0}});
        db.insert(table, ++seed,
                  {{"kjywrbm", kOther},
                   {"sdyf", "200001"},
                   {"bdyf", "999999"},
                   {"dqyf", ""},
                   {"ybdyf", ""},
                   {"cbbz", 0}});
    }
}

// Which rows of each saved table a correction of the agent's month keeps in the backup table.
inline std::map<std::string, Rows> rowsToSave(const EngineDb &db)
{
    std::map<std::string, Rows> out;
    for (const auto &t : savedTables()) {
        // kjywrxxb and cztfyjseb are filtered by agent alone, so the agent's previous-month
        // cztfyjseb row counts as saved. Declaration tables are filtered by wysbh, and detail
        // tables by zcyf, which leaves out the previous-month and other-agent rows.
        if (t == "kjywrxxb" || t == "cztfyjseb")
            out[t] = db.rows(t, "kjywrbm = ?", {kAgent});
        else if (t == "sbzb" || t == "sbcb" || t == "fkb" || t == "kjsdsbgb" || t == "sbfb")
            out[t] = db.rows(t, "kjywrbm = ? AND wysbh = ?", {kAgent, kWysbh});
        else
            out[t] = db.rows(t, "kjywrbm = ? AND zcyf = ?", {kAgent, kMonth});
    }
    return out;
}

inline std::map<std::string, Rows> backupRows(const EngineDb &db)
{
    // Backups are read whole, so any extra row copied into them shows up against rowsToSave.
    std::map<std::string, Rows> out;
    for (const auto &t : savedTables())
        out[t] = db.rows(t + "bg");
    return out;
}

} // namespace qelv::wisterly::test
