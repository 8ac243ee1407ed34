#pragma once

namespace kelp::io {
class InputStream;
class OutputStream;
} // namespace kelp::io

namespace nov {

// An object whose state goes into save data. The records of one holder list stand back to
// back in list order with no length or separator; a record that carries a four-character tag
// begins with it, so that load can recognise a record that is not its own.
//
// Resetting a list: reset on every holder, then afterReset on every holder in order. Loading a
// list: the reset of the whole list, then load on every holder in order (stopping at the first
// false), then afterLoad on every holder in order. Saving a list: save on every holder into one
// buffer; any kelp::io::IOException drops the snapshot.
class ContextHolder {
public:
    virtual ~ContextHolder() = default;

    // Back to the state of a fresh game (or fresh system state).
    virtual bool reset() = 0;
    // Whether reset would succeed, asked of every holder before any is reset: a holder that
    // knows it cannot (no room for its new state) says so, so that nothing changes.
    virtual bool canReset() { return true; }
    // Appends this holder's record; failures are raised as kelp::io::IOException.
    virtual void save(kelp::io::OutputStream& out) = 0;
    // Reads this holder's record: false when the record is not this holder's (its tag
    // differs); a short or malformed record raises kelp::io::IOFormatException.
    virtual bool load(kelp::io::InputStream& in) = 0;
    // Called after every holder of the list has been reset: what the holders gave up between
    // them (objects that refer from one holder's old state into another's) can go now.
    virtual bool afterReset() { return true; }
    // Called after every holder of the list has loaded.
    virtual bool afterLoad() { return true; }
};

} // namespace nov
