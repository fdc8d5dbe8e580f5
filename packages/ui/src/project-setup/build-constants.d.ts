/** The default password of the development database; a build setting (`devDatabasePassword`). */
declare const __QB_DEV_DB_PASSWORD__: string;
