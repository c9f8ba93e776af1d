// The preview's defaults (no mapping, no date order chosen) for statements laid out as banks and
// card issuers export them: which column is the date, the payee and the amount, and which lines
// are left out by default. One small fixture per layout, with invented data.

#include "fixture.hpp"

#include <string>
#include <vector>

using namespace test;

namespace {

// One statement and what the preview has to make of it. The test writes `file` to disk, names it
// as the open dialog's answer, runs `preview_import` without a mapping and turns the rows that
// come back into text of the same form as `rows`. The entries are brace lists without member
// names, so the order of the members is the order in which the table fills them; `charges` stands
// last because it has a default and most entries leave it out.
struct Layout {
    // Goes into the trace printed with a failure. One test walks through the whole table, so this
    // text is what tells the entries apart; it may say what is special about a layout, since the
    // preview is not given it.
    const char* name;
    // The whole statement, line ends and preamble included. Adjacent literals are joined without
    // anything between them, so a long record can be split over several source lines: it ends
    // where `\n` or `\r\n` is written, not where the source line does. The pointer carries no
    // length, so a fixture cannot hold a null byte.
    const char* file;
    // One per line: "date|vendor|amount", then " fee N", " income", " payment", " duplicate" as
    // flagged; a line with none of the last three is selected for import.
    std::vector<std::string> rows;
    // Compared with the JSON text of the preview's answer, so "null" here is the four letters of a
    // JSON null and not a missing pointer. The American Express entry and the statement of charges
    // only expect "true"; Crédit Agricole, ING Netherlands, DKB and our own export expect "null";
    // the others keep the default.
    const char* charges = "false";  // the preview's "Amounts are charges": true, false or null
};

const Layout kLayouts[] = {
    {"Sparkasse CSV-CAMT",
     "\"Auftragskonto\";\"Buchungstag\";\"Valutadatum\";\"Buchungstext\";\"Verwendungszweck\";\"Glaeubiger ID\";"
     "\"Mandatsreferenz\";\"Kundenreferenz (End-to-End)\";\"Sammlerreferenz\";\"Lastschrift Ursprungsbetrag\";"
     "\"Auslagenersatz Ruecklastschrift\";\"Beguenstigter/Zahlungspflichtiger\";\"Kontonummer/IBAN\";"
     "\"BIC (SWIFT-Code)\";\"Betrag\";\"Waehrung\";\"Info\"\r\n"
     "\"DE27100777770209299700\";\"04.03.24\";\"04.03.24\";\"KARTENZAHLUNG\";\"2024-03-03T10:12 Debitk.1\";\"\";"
     "\"\";\"\";\"\";\"\";\"\";\"REWE Markt GmbH\";\"DE02120300000000202051\";\"BYLADEM1001\";\"-23,45\";\"EUR\";"
     "\"Umsatz gebucht\"\r\n"
     "\"DE27100777770209299700\";\"05.03.24\";\"05.03.24\";\"FOLGELASTSCHRIFT\";\"Vertrag 4711 Strom\";"
     "\"DE98ZZZ09999999999\";\"M-4711\";\"\";\"\";\"\";\"\";\"Stadtwerke Musterstadt\";\"DE02500105170137075030\";"
     "\"INGDDEFFXXX\";\"-89,00\";\"EUR\";\"Umsatz gebucht\"\r\n"
     "\"DE27100777770209299700\";\"06.03.24\";\"06.03.24\";\"GUTSCHR. UEBERWEISUNG\";\"Rechnung 2024-17\";\"\";"
     "\"\";\"\";\"\";\"\";\"\";\"Kunde AG\";\"DE02300209000106531065\";\"CMCIDEDD\";\"1.190,00\";\"EUR\";"
     "\"Umsatz gebucht\"\r\n"
     "\"DE27100777770209299700\";\"07.03.24\";\"07.03.24\";\"KARTENZAHLUNG\";\"2024-03-06T18:40 Debitk.1\";\"\";"
     "\"\";\"\";\"\";\"\";\"\";\"Bäckerei Korn\";\"DE02100100100006820101\";\"PBNKDEFF\";\"-4,80\";\"EUR\";"
     "\"Umsatz gebucht\"\r\n",
     {"2024-03-04|REWE Markt GmbH|23.45", "2024-03-05|Stadtwerke Musterstadt|89", "2024-03-06|Kunde AG|1190 income",
      "2024-03-07|Bäckerei Korn|4.8"}},
    {"Revolut",
     "Type,Product,Started Date,Completed Date,Description,Amount,Fee,Currency,State,Balance\n"
     "CARD_PAYMENT,Current,2024-03-01 10:15:30,2024-03-02 09:00:01,Tesco,-12.40,0.00,GBP,COMPLETED,487.60\n"
     "TOPUP,Current,2024-03-01 08:00:00,2024-03-01 08:00:05,Top-Up by *1234,500.00,0.00,GBP,COMPLETED,500.00\n"
     "CARD_PAYMENT,Current,2024-03-03 19:02:11,2024-03-04 08:10:00,Uber,-18.90,0.00,GBP,COMPLETED,468.70\n"
     "TRANSFER,Current,2024-03-05 12:00:00,2024-03-05 12:00:02,To ACME LTD,-250.00,1.50,GBP,COMPLETED,217.20\n",
     {"2024-03-01|Tesco|12.4", "2024-03-01|Top-Up by *1234|500 income", "2024-03-03|Uber|18.9",
      "2024-03-05|To ACME LTD|250 fee 1.5"}},
    {"PayPal",
     "\"Date\",\"Time\",\"TimeZone\",\"Name\",\"Type\",\"Status\",\"Currency\",\"Gross\",\"Fee\",\"Net\","
     "\"From Email Address\",\"To Email Address\",\"Transaction ID\",\"Balance\"\n"
     "\"03/01/2024\",\"10:12:00\",\"PST\",\"Adobe Inc\",\"Preapproved Payment Bill User Payment\",\"Completed\","
     "\"USD\",\"-52.99\",\"0.00\",\"-52.99\",\"me@example.com\",\"billing@example.com\",\"1AB23456CD789012E\","
     "\"947.01\"\n"
     "\"03/05/2024\",\"08:30:00\",\"PST\",\"Client LLC\",\"Website Payment\",\"Completed\",\"USD\",\"250.00\","
     "\"-7.55\",\"242.45\",\"client@example.com\",\"me@example.com\",\"2BC34567DE890123F\",\"1,189.46\"\n"
     "\"03/15/2024\",\"14:00:00\",\"PST\",\"Printful\",\"Express Checkout Payment\",\"Completed\",\"USD\","
     "\"-31.20\",\"0.00\",\"-31.20\",\"me@example.com\",\"shop@example.com\",\"3CD45678EF901234G\",\"1,158.26\"\n",
     {"2024-03-01|Adobe Inc|52.99", "2024-03-05|Client LLC|250 fee 7.55 income", "2024-03-15|Printful|31.2"}},
    {"American Express",
     "Date,Description,Card Member,Account #,Amount\n"
     "03/04/2024,UBER TRIP HELP.UBER.COM,J SMITH,-71004,23.50\n"
     "03/05/2024,AMAZON WEB SERVICES,J SMITH,-71004,120.00\n"
     "03/12/2024,DELTA AIR LINES,J SMITH,-71004,450.20\n"
     "03/14/2024,AMAZON WEB SERVICES,J SMITH,-71004,-20.00\n"
     "03/20/2024,PAYMENT RECEIVED - THANK YOU,J SMITH,-71004,-593.70\n",
     {"2024-03-04|UBER TRIP HELP.UBER.COM|23.5", "2024-03-05|AMAZON WEB SERVICES|120",
      "2024-03-12|DELTA AIR LINES|450.2", "2024-03-14|AMAZON WEB SERVICES|20 income",
      "2024-03-20|PAYMENT RECEIVED - THANK YOU|593.7 income payment"},
     "true"},
    {"a card statement of charges only, with one refund",
     "Date,Merchant,Amount\n"
     "2024-03-01,Hotel Adler,180.00\n"
     "2024-03-02,Taxi Zentrale,24.00\n"
     "2024-03-03,Hotel Adler,-30.00\n"
     "2024-03-04,Lufthansa,320.00\n",
     {"2024-03-01|Hotel Adler|180", "2024-03-02|Taxi Zentrale|24", "2024-03-03|Hotel Adler|30 income",
      "2024-03-04|Lufthansa|320"},
     "true"},
    {"Crédit Agricole",
     "Téléchargement du 05/04/2024;\n"
     "\n"
     "CA Centre Loire;\n"
     "Compte de Dépôt carte n° 12345678901;\n"
     "Solde au 31/03/2024 1 234,56 €\n"
     "\n"
     "Liste des opérations du compte entre le 01/03/2024 et le 31/03/2024\n"
     "\n"
     "Date;Libellé;Débit euros;Crédit euros;\n"
     "04/03/2024;\"CARTE X1234 02/03 BOULANGERIE PAUL\";8,40;;\n"
     "12/03/2024;\"PRLV SEPA EDF\";72,00;;\n"
     "15/03/2024;\"VIR SEPA CLIENT SARL\";;1 500,00;\n"
     "20/03/2024;\"CARTE X1234 19/03 SNCF\";45,00;;\n",
     {"2024-03-04|CARTE X1234 02/03 BOULANGERIE PAUL|8.4", "2024-03-12|PRLV SEPA EDF|72",
      "2024-03-15|VIR SEPA CLIENT SARL|1500 income", "2024-03-20|CARTE X1234 19/03 SNCF|45"},
     "null"},
    {"Barclays",
     "Number,Date,Account,Amount,Subcategory,Memo\n"
     ",03/04/2024,20-32-06 13152170,-12.99,PAYMENT,NETFLIX.COM ON 02 APR BCC\n"
     ",05/04/2024,20-32-06 13152170,-45.00,DIRECTDEP,BRITISH GAS\n"
     ",10/04/2024,20-32-06 13152170,1500.00,DIRECTDEP,ACME LTD SALARY\n"
     ",15/04/2024,20-32-06 13152170,-3.20,PAYMENT,PRET A MANGER ON 14 APR BCC\n",
     {"2024-04-03|NETFLIX.COM ON 02 APR BCC|12.99", "2024-04-05|BRITISH GAS|45",
      "2024-04-10|ACME LTD SALARY|1500 income", "2024-04-15|PRET A MANGER ON 14 APR BCC|3.2"}},
    {"Rabobank",
     "\"IBAN/BBAN\",\"Munt\",\"BIC\",\"Volgnr\",\"Datum\",\"Rentedatum\",\"Bedrag\",\"Saldo na trn\","
     "\"Tegenrekening IBAN/BBAN\",\"Naam tegenpartij\",\"Naam uiteindelijke partij\",\"Naam initiërende partij\","
     "\"BIC tegenpartij\",\"Code\",\"Batch ID\",\"Transactiereferentie\",\"Machtigingskenmerk\",\"Incassant ID\","
     "\"Betalingskenmerk\",\"Omschrijving-1\",\"Omschrijving-2\",\"Omschrijving-3\",\"Reden retour\","
     "\"Oorspr bedrag\",\"Oorspr munt\",\"Koers\"\n"
     "\"NL11RABO0104955555\",\"EUR\",\"RABONL2U\",\"000000000000007213\",\"2024-03-04\",\"2024-03-04\",\"-2,50\","
     "\"1.234,56\",\"\",\"Albert Heijn 1234\",\"\",\"\",\"\",\"bc\",\"\",\"\",\"\",\"\",\"\","
     "\"Betaalautomaat 12:03 pasnr. 012\",\"\",\"\",\"\",\"\",\"\",\"\"\n"
     "\"NL11RABO0104955555\",\"EUR\",\"RABONL2U\",\"000000000000007214\",\"2024-03-05\",\"2024-03-05\","
     "\"+1.000,00\",\"2.234,56\",\"NL42TEST0123456789\",\"Klant BV\",\"\",\"\",\"INGBNL2A\",\"cb\",\"\",\"\",\"\","
     "\"\",\"\",\"Factuur 2024-003\",\"\",\"\",\"\",\"\",\"\",\"\"\n"
     "\"NL11RABO0104955555\",\"EUR\",\"RABONL2U\",\"000000000000007215\",\"2024-03-06\",\"2024-03-06\","
     "\"-45,00\",\"2.189,56\",\"NL20INGB0001234567\",\"Eneco\",\"\",\"\",\"INGBNL2A\",\"ei\",\"\",\"\",\"\",\"\","
     "\"\",\"Termijnbedrag maart\",\"\",\"\",\"\",\"\",\"\",\"\"\n",
     {"2024-03-04|Albert Heijn 1234|2.5", "2024-03-05|Klant BV|1000 income", "2024-03-06|Eneco|45"}},
    {"ING Germany, with its preamble",
     "Umsatzanzeige;Datei erstellt am: 05.04.2024 10:00\n"
     ";Letztes Update: aktuell\n"
     "\n"
     "IBAN;DE12 5001 0517 0648 4898 90\n"
     "Kontoname;Girokonto\n"
     "Bank;ING\n"
     "Zeitraum;01.03.2024 - 31.03.2024\n"
     "Saldo;1.234,56;EUR\n"
     "\n"
     "Buchung;Valuta;Auftraggeber/Empfänger;Buchungstext;Verwendungszweck;Saldo;Währung;Betrag;Währung\n"
     "28.03.2024;28.03.2024;Stadtwerke;Lastschrift;Abschlag Strom;1.234,56;EUR;-89,00;EUR\n"
     "27.03.2024;27.03.2024;Kunde AG;Gutschrift;Rechnung 12;1.323,56;EUR;500,00;EUR\n",
     {"2024-03-28|Stadtwerke|89", "2024-03-27|Kunde AG|500 income"}},
    {"N26",
     "\"Date\",\"Payee\",\"Account number\",\"Transaction type\",\"Payment reference\",\"Amount (EUR)\","
     "\"Amount (Foreign Currency)\",\"Type Foreign Currency\",\"Exchange Rate\"\n"
     "\"2024-03-01\",\"Lidl\",\"\",\"MasterCard Payment\",\"\",\"-15.3\",\"\",\"\",\"\"\n"
     "\"2024-03-02\",\"Max Mustermann\",\"DE89370400440532013000\",\"Income\",\"Miete\",\"400.0\",\"\",\"\",\"\"\n",
     {"2024-03-01|Lidl|15.3", "2024-03-02|Max Mustermann|400 income"}},
    {"Chase card",
     "Transaction Date,Post Date,Description,Category,Type,Amount,Memo\n"
     "03/04/2024,03/05/2024,STARBUCKS STORE 123,Food & Drink,Sale,-5.75,\n"
     "03/10/2024,03/11/2024,AMAZON MKTPLACE,Shopping,Sale,-42.00,\n"
     "03/15/2024,03/15/2024,AUTOMATIC PAYMENT - THANK,,Payment,500.00,\n",
     {"2024-03-04|STARBUCKS STORE 123|5.75", "2024-03-10|AMAZON MKTPLACE|42",
      "2024-03-15|AUTOMATIC PAYMENT - THANK|500 income"}},
    {"BBVA",
     "F.Valor;Fecha;Concepto;Movimiento;Importe;Divisa;Disponible;Divisa;Observaciones\n"
     "02/03/2024;01/03/2024;MERCADONA VALENCIA;Pago con tarjeta;-45,20;EUR;1.200,00;EUR;\n"
     "16/03/2024;15/03/2024;Cliente SL;Transferencia recibida;900,00;EUR;2.100,00;EUR;Factura 8\n",
     {"2024-03-01|MERCADONA VALENCIA|45.2", "2024-03-15|Cliente SL|900 income"}},
    {"Monzo",
     "Transaction ID,Date,Time,Type,Name,Emoji,Category,Amount,Currency,Local amount,Local currency,"
     "Notes and #tags,Address,Receipt,Description,Category split,Money Out,Money In\n"
     "tx_0001,01/03/2024,09:12:44,Card payment,Pret A Manger,,Eating out,-4.50,GBP,-4.50,GBP,,1 High St,,"
     "PRET A MANGER LONDON GBR,,-4.50,\n"
     "tx_0002,02/03/2024,12:00:00,Faster payment,Acme Ltd,,Income,1200.00,GBP,1200.00,GBP,Invoice 7,,,ACME LTD,,,"
     "1200.00\n"
     "tx_0003,15/03/2024,18:30:00,Card payment,Tesco,,Groceries,-23.10,GBP,-23.10,GBP,,,,TESCO STORES,,-23.10,\n",
     {"2024-03-01|Pret A Manger|4.5", "2024-03-02|Acme Ltd|1200 income", "2024-03-15|Tesco|23.1"}},
    {"ING Netherlands: unsigned amounts and an Af Bij column",
     "\"Datum\";\"Naam / Omschrijving\";\"Rekening\";\"Tegenrekening\";\"Code\";\"Af Bij\";\"Bedrag (EUR)\";"
     "\"Mutatiesoort\";\"Mededelingen\"\n"
     "\"20240304\";\"Albert Heijn 1403\";\"NL20INGB0001234567\";\"\";\"BA\";\"Af\";\"12,34\";\"Betaalautomaat\";"
     "\"Pasvolgnr: 001\"\n"
     "\"20240305\";\"Klant BV\";\"NL20INGB0001234567\";\"NL69ABNA0417164300\";\"GT\";\"Bij\";\"1.000,00\";"
     "\"Overschrijving\";\"Factuur 12\"\n"
     "\"20240306\";\"NS Reizigers\";\"NL20INGB0001234567\";\"\";\"BA\";\"Af\";\"4,10\";\"Betaalautomaat\";\"\"\n",
     {"2024-03-04|Albert Heijn 1403|12.34", "2024-03-05|Klant BV|1000 income", "2024-03-06|NS Reizigers|4.1"},
     "null"},
    {"bunq: the counterparty is an IBAN, the name beside it",
     "\"Date\",\"Interest Date\",\"Amount\",\"Account\",\"Counterparty\",\"Name\",\"Description\"\n"
     "\"2024-03-04\",\"2024-03-04\",\"-8.50\",\"NL12BUNQ2025678901\",\"NL44RABO0123456789\",\"Bakkerij Jansen\","
     "\"Brood\"\n"
     "\"2024-03-05\",\"2024-03-05\",\"250.00\",\"NL12BUNQ2025678901\",\"NL69ABNA0417164300\",\"Klant BV\","
     "\"Factuur 3\"\n"
     "\"2024-03-06\",\"2024-03-06\",\"-30.00\",\"NL12BUNQ2025678901\",\"NL02ABNA0123456789\",\"Eneco\","
     "\"Energie\"\n",
     {"2024-03-04|Bakkerij Jansen|8.5", "2024-03-05|Klant BV|250 income", "2024-03-06|Eneco|30"}},
    {"BNP Paribas",
     "Date opération;Libellé court;Type opération;Libellé opération;Montant opération en euro\n"
     "04/03/2024;FACTURE CARTE;Carte;DU 020324 MONOP PARIS 11 CARTE 4974XXXXXXXX1234;-23,90\n"
     "15/03/2024;VIR SEPA RECU;Virement;DE: CLIENT SARL MOTIF: FACTURE 9;1 200,00\n"
     "20/03/2024;PRLV SEPA;Prélèvement;ORANGE SA;-39,99\n",
     {"2024-03-04|DU 020324 MONOP PARIS 11 CARTE 4974XXXXXXXX1234|23.9",
      "2024-03-15|DE: CLIENT SARL MOTIF: FACTURE 9|1200 income", "2024-03-20|ORANGE SA|39.99"}},
    {"DKB",
     "\"Girokonto\";\"DE12120300001234567890\"\n"
     "\"Zeitraum:\";\"01.03.2024 - 31.03.2024\"\n"
     "\"Kontostand vom 31.03.2024:\";\"1.234,56 €\"\n"
     "\"\"\n"
     "\"Buchungsdatum\";\"Wertstellung\";\"Status\";\"Zahlungspflichtige*r\";\"Zahlungsempfänger*in\";"
     "\"Verwendungszweck\";\"Umsatztyp\";\"IBAN\";\"Betrag (€)\";\"Gläubiger-ID\";\"Mandatsreferenz\";"
     "\"Kundenreferenz\"\n"
     "\"04.03.24\";\"04.03.24\";\"Gebucht\";\"Max Muster\";\"Telekom Deutschland\";\"Rechnung 03/24\";"
     "\"Ausgang\";\"DE02300209000106531065\";\"-39,95\";\"DE12ZZZ00000012345\";\"M-1\";\"\"\n"
     "\"05.03.24\";\"05.03.24\";\"Gebucht\";\"Kunde AG\";\"Max Muster\";\"Rechnung 7\";\"Eingang\";"
     "\"DE02120300000000202051\";\"1.500,00\";\"\";\"\";\"\"\n",
     {"2024-03-04|Telekom Deutschland|39.95", "2024-03-05|Max Muster|1500 income"},
     "null"},
    {"NatWest",
     "Date, Type, Description, Value, Balance, Account Name, Account Number\n"
     "04 Mar 2024,POS,\"'TESCO STORES 2041\",-18.20,981.80,\"'CURRENT\",\"'600000-12345678\"\n"
     "05 Mar 2024,BAC,\"'ACME LTD , INVOICE 7\",1200.00,2181.80,\"'CURRENT\",\"'600000-12345678\"\n"
     "06 Mar 2024,D/D,\"'BRITISH GAS\",-60.00,2121.80,\"'CURRENT\",\"'600000-12345678\"\n",
     {"2024-03-04|TESCO STORES 2041|18.2", "2024-03-05|ACME LTD , INVOICE 7|1200 income",
      "2024-03-06|BRITISH GAS|60"}},
    {"a vendor's own apostrophe stays when the others have none",
     "Date,Payee,Amount\n2024-03-01,'t Hoekje,-5\n2024-03-02,Albert Heijn,-6\n",
     {"2024-03-01|'t Hoekje|5", "2024-03-02|Albert Heijn|6"}},
    {"Wells Fargo: no header",
     "\"03/04/2024\",\"-12.50\",\"*\",\"\",\"PURCHASE AUTHORIZED ON 03/02 STARBUCKS SEATTLE\"\n"
     "\"03/05/2024\",\"2500.00\",\"*\",\"\",\"ACME CORP PAYROLL\"\n"
     "\"03/15/2024\",\"-89.99\",\"*\",\"1043\",\"CHECK # 1043\"\n",
     {"2024-03-04|PURCHASE AUTHORIZED ON 03/02 STARBUCKS SEATTLE|12.5", "2024-03-05|ACME CORP PAYROLL|2500 income",
      "2024-03-15|CHECK # 1043|89.99"}},
    {"ABN AMRO: tab-separated, no header, balances beside the amount",
     "123456789\tEUR\t20240304\t1000,00\t950,00\t20240304\t-50,00\tBEA   NR:XXX123   04.03.24/12.01 JUMBO AMSTERDAM\n"
     "123456789\tEUR\t20240305\t950,00\t1950,00\t20240305\t1000,00\tSEPA OVERBOEKING KLANT BV FACTUUR 4\n"
     "123456789\tEUR\t20240306\t1950,00\t1930,00\t20240306\t-20,00\tSEPA INCASSO ZIGGO\n",
     {"2024-03-04|BEA   NR:XXX123   04.03.24/12.01 JUMBO AMSTERDAM|50",
      "2024-03-05|SEPA OVERBOEKING KLANT BV FACTUUR 4|1000 income", "2024-03-06|SEPA INCASSO ZIGGO|20"}},
    {"our own export",
     "Date,Category,Vendor,Amount,Payment Method,Notes\r\n"
     "2024-03-05,Travel,\"Rail, Ltd\",12.5,Card,seat 42\r\n"
     "2024-03-06,Refunds,Shop,-3,,\r\n",
     {"2024-03-05|Rail, Ltd|12.5", "2024-03-06|Shop|3 income"},
     "null"},
};

// Adds nothing to CoreTest but a suite name of its own, under which GoogleTest lists and filters
// the test. The unnamed namespace keeps the class local to this source file, so another test file
// may use the same name.
class BankLayouts : public CoreTest {};

}  // namespace

// GoogleTest builds the fixture once for the whole test, so the layouts share one folder and one
// open dialog. What belongs to a single layout is therefore set again inside the loop: the file's
// content, the dialog's answer and the list of rows.
TEST_F(BankLayouts, PreviewDefaultsReadEachLayoutRight) {
    // The loop previews and does not call `import_expenses`, so the layouts do not build on one
    // another and a new entry can go anywhere in the table.
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        // The same name for each layout, so a file replaces the one before it. It also gives no
        // hint of the bank or the separator: the tab-separated ABN AMRO fixture is called
        // statement.csv like those with commas and semicolons, and has to be told apart by its
        // content.
        const std::string path = dir_.file("statement.csv");
        write_file(path, layout.file);
        // Has to be set before the command runs, because the command takes its file from the
        // dialog and not from its arguments.
        open_dialog_.answer = path;
        // The empty object is the point of the test: with no column or date order given, the
        // result is what the preview chooses by itself. `p` is const, and a const JSON object must
        // not be indexed with a key it lacks, so the code below relies on `fee`, `income`,
        // `payment` and `duplicate` being there for each readable row, with a null `fee` where
        // there is none.
        const ordered_json p = ok_json("preview_import", "{}");
        // Declared inside the loop so that it starts empty for each layout; otherwise the rows of
        // one statement would be compared again with the next.
        std::vector<std::string> rows;
        for (const auto& row : p["rows"]) {
            // A null `expense` marks a line the preview could not turn into an expense. No entry
            // expects one, so the text made here does not match and puts the line's number and
            // error into the failure output, which says more than a missing row would.
            if (row["expense"].is_null()) {
                rows.push_back("line " + std::to_string(row["line"].get<int>()) + ": " +
                               row["error"].get<std::string>());
                // Has to skip the rest: the fields below are read from `expense`, and indexing a
                // JSON null by key throws, which would end the test before the remaining layouts
                // are checked.
                continue;
            }
            const auto& e = row["expense"];
            // Joins the three values in the order used by the table. Revolut's first line gives
            // "2024-03-01|Tesco|12.4": the started date and not the completed one, 2 March, and
            // the amount without its sign or closing zero. A wrongly chosen date, payee or amount
            // column therefore shows in the text itself.
            std::string text = e["expense_date"].get<std::string>() + "|" + e["vendor"].get<std::string>() + "|" +
                               exact(e["amount"].get<double>());
            // The fee is expected without a sign too: PayPal's -7.55 gives " fee 7.55" and
            // Revolut's 1.50 gives " fee 1.5". A fee of 0.00, as in Revolut's other lines, is
            // expected to come back as null and so to leave no trace in the text.
            if (!row["fee"].is_null()) text += " fee " + exact(row["fee"].get<double>());
            // The flags are appended in a fixed order, income, payment, duplicate, after the fee.
            // An expected row has to keep to it, as in "2024-03-05|Client LLC|250 fee 7.55
            // income", since the texts are compared as a whole.
            if (row["income"].get<bool>()) text += " income";
            // Independent of `income`: the American Express line PAYMENT RECEIVED carries both.
            // The Chase line AUTOMATIC PAYMENT expects " income" alone, so the two flags cannot be
            // folded into one.
            if (row["payment"].get<bool>()) text += " payment";
            // No entry in the table expects this flag. It is written out all the same, so a row
            // wrongly marked as a duplicate fails the comparison instead of passing unnoticed.
            if (row["duplicate"].get<bool>()) text += " duplicate";
            rows.push_back(text);
        }
        // Compares number and order as well as text, so a preamble or header line taken for data
        // fails as an extra row. ING Germany's rows are expected as the file has them, 28 March
        // before 27 March, so sorting them by date would fail. EXPECT rather than ASSERT lets the
        // loop go on to the other layouts after a mismatch.
        EXPECT_EQ(rows, layout.rows);
        // The JSON text keeps false and null apart, which a conversion to bool could not do.
        EXPECT_EQ(p["charges"].dump(), layout.charges);
    }
}
