#pragma once

#include <QString>
#include <QStringView>

// Registration numbers of South African bodies that the certificate and the SARS return carry
// in place of an identity number: the companies and close corporations register's
// YYYY/NNNNNN/NN, and the Master's reference of a trust (IT1234/2015, optionally followed by the
// Master's office letter: IT1234/2015(T) or IT1234/2015/T).
class RegistrationNumber {
public:
    // What is wrong with the number, said so that the user knows what to fix; empty when valid.
    // `currentYear` bounds the year a body can have been registered in.
    static QString companyProblem(QStringView number, int currentYear);
    static QString trustProblem(QStringView number, int currentYear);
};
