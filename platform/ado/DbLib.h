// FreeTDS's db-lib, loaded when the first session opens instead of when the program starts: the
// library brings seventeen more (TLS, Kerberos, crypto), which cost every start-up about 2 ms
// and 3 MB though most sessions of the program connect only later. Internal to the database
// layer; TdsSession is its only user.
//
// Each entry point has the type the header declares, so a call through it is checked as a direct
// call would be. The header's macros that stand for calls (DBSETLUSER, DBDEAD, DBCOUNT, dbopen,
// ...) name the library's functions directly, which nothing links: call the entry point they
// stand for instead.
//
// Thread: Load may be called from any thread; the first call loads, the others wait for it.
// Failure: Load raises EOleException (E_FAIL) naming the library when it cannot be loaded or
// lacks an entry point; the next call tries again.
#pragma once

#include <sybfront.h>  // must precede sybdb.h

#include <sybdb.h>

// Every entry point the layer uses, once: X(name) for each.
#define CORVAN_DBLIB_ENTRY_POINTS(X) \
  X(dbinit)                          \
  X(dbmsghandle)                     \
  X(dberrhandle)                     \
  X(dbsettime)                       \
  X(dbsetlogintime)                  \
  X(dblogin)                         \
  X(dbloginfree)                     \
  X(dbsetlname)                      \
  X(dbsetlbool)                      \
  X(dbsetllong)                      \
  X(dbsetlversion)                   \
  X(tdsdbopen)                       \
  X(dbclose)                         \
  X(dbdead)                          \
  X(dbsetuserdata)                   \
  X(dbgetuserdata)                   \
  X(dbfreebuf)                       \
  X(dbcmd)                           \
  X(dbsqlexec)                       \
  X(dbresults)                       \
  X(dbcount)                         \
  X(dbnumcols)                       \
  X(dbcolname)                       \
  X(dbcoltype)                       \
  X(dbnextrow)                       \
  X(dbdata)                          \
  X(dbdatlen)                        \
  X(dbconvert)                       \
  X(dbcancel)

struct DbLib {
  // The library loaded and its entry points, for the life of the process.
  static const DbLib& Load();

#define CORVAN_DBLIB_MEMBER(name) decltype(&::name) name;
  CORVAN_DBLIB_ENTRY_POINTS(CORVAN_DBLIB_MEMBER)
#undef CORVAN_DBLIB_MEMBER
};
