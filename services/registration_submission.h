#pragma once

#include <QString>

class HttpSession;

// The owner's contact details as typed into the registration form, in the
// order in which they are sent.
struct RegistrationDetails {
    QString name;
    QString company;
    QString distributor;
    QString zip;
    QString address1;
    QString address2;
    QString phone;
    QString fax;
    QString email;
};

// Sends the details to the registration script on the session that carried
// the device's update check (its cookies identify the device). Returns, and
// stores at *result: 0 accepted (" Done"), -1 transfer failed, -2 an answer
// not exactly 5 bytes long, -3 five other bytes. Shows nothing.
int SubmitRegistration(const RegistrationDetails& details, HttpSession& session, int* result);
